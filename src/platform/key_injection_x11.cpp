#include "platform/key_injection_x11.h"

#include "platform/window_owner_x11.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <thread>

namespace tovi::platform {

namespace {

// The global shortcut is a passive key grab: while its letter is still down the X server
// sends every key event, injected ones included, to the program that grabbed it, so a paste
// sent then never reaches the focused window. The paste's modifier wait does not cover this
// (the letter is no modifier), so before injecting wait, as briefly as the modifier wait,
// until every key but the modifiers is up.
constexpr auto NON_MODIFIER_RELEASE_WAIT = std::chrono::milliseconds(600);

bool non_modifier_key_down(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::set<int> modifiers;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int index = 0; index < 8 * map->max_keypermod; ++index) {
            if (map->modifiermap[index] != 0)
                modifiers.insert(map->modifiermap[index]);
        }
        XFreeModifiermap(map);
    }
    for (int keycode = 8; keycode < 256; ++keycode) {
        if (((keys[keycode / 8] >> (keycode % 8)) & 1) && !modifiers.contains(keycode))
            return true;
    }
    return false;
}

void wait_for_non_modifier_release(Display* display)
{
    auto const deadline = std::chrono::steady_clock::now() + NON_MODIFIER_RELEASE_WAIT;
    while (non_modifier_key_down(display) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- the target has read the keys ----------------------------------------------------------

// A key bound to a letter for one paste must keep that meaning until the target has looked
// it up, and toolkits look a key up when they read its event (after any keyboard-map change,
// in the map of that moment), which a busy target does long after the server sent it. A
// client that answers the window manager's ping answers it in turn with the events before it,
// so its answer to a ping sent after the keys says that it has read them.
enum class KeysRead { Answered, CannotAnswer, NoAnswer };

// The window of the focus's client that takes part in the ping: the focus itself or the
// nearest ancestor that lists its protocols. None when that client does not answer pings.
Window ping_window_of_focus(Display* display)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    Window const root = DefaultRootWindow(display);
    Atom const ping = XInternAtom(display, "_NET_WM_PING", False);
    for (Window window = focus; window != None && window != PointerRoot && window != root;
         window = parent_of(display, window)) {
        Atom* protocols = nullptr;
        int count = 0;
        if (!XGetWMProtocols(display, window, &protocols, &count))
            continue;
        bool const answers = std::find(protocols, protocols + count, ping) != protocols + count;
        XFree(protocols);
        return answers ? window : None;
    }
    return None;
}

struct PingAnswer {
    Window root;
    Atom protocols;
    Atom ping;
    unsigned long token;
    Window target;
};

// Xlib hands the 32-bit items of a message over as longs, sign-extended.
bool same_32_bits(long item, unsigned long value) { return (static_cast<unsigned long>(item) & 0xffffffffUL) == value; }

Bool is_ping_answer(Display*, XEvent* event, XPointer expected_pointer)
{
    auto const& expected = *reinterpret_cast<PingAnswer const*>(expected_pointer);
    auto const& message = event->xclient;
    return event->type == ClientMessage && message.window == expected.root && message.message_type == expected.protocols
        && message.format == 32 && same_32_bits(message.data.l[0], expected.ping)
        && same_32_bits(message.data.l[1], expected.token) && same_32_bits(message.data.l[2], expected.target);
}

KeysRead wait_for_keys_read(Display* display, std::chrono::milliseconds limit)
{
    Window const target = ping_window_of_focus(display);
    if (target == None)
        return KeysRead::CannotAnswer;
    Window const root = DefaultRootWindow(display);
    PingAnswer expected { root, XInternAtom(display, "WM_PROTOCOLS", False),
                          XInternAtom(display, "_NET_WM_PING", False), std::random_device {}(), target };
    // The answer goes to the root window, to clients selecting structure changes there: of
    // its children (GTK, Chromium) or of the root itself (Qt).
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
    XEvent ping {};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = target;
    ping.xclient.message_type = expected.protocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(expected.ping);
    ping.xclient.data.l[1] = static_cast<long>(expected.token);
    ping.xclient.data.l[2] = static_cast<long>(target);
    XSendEvent(display, target, False, NoEventMask, &ping);
    auto const deadline = std::chrono::steady_clock::now() + limit;
    auto read = KeysRead::NoAnswer;
    XEvent answer {};
    while (true) {
        if (XCheckIfEvent(display, &answer, is_ping_answer, reinterpret_cast<XPointer>(&expected))) {
            read = KeysRead::Answered;
            break;
        }
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd connection { ConnectionNumber(display), POLLIN, 0 };
        poll(&connection, 1, static_cast<int>(left.count()));
    }
    // The other events stay queued for the keymap's look at them; no more are asked for.
    XSelectInput(display, root, NoEventMask);
    return read;
}

}

UINT send_key_records(Display* display, KeyboardMap& keyboard, UINT count, INPUT const* inputs, DWORD& last_error)
{
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        last_error = ERROR_ACCESS_DENIED;
        return 0;
    }
    wait_for_non_modifier_release(display);
    // Each key is looked up once, so that its press and release are the same key.
    std::map<WORD, unsigned> keycodes;
    std::optional<BorrowedKey> borrowed;
    // From the borrowing of a key to the last key sent no other client changes the keyboard
    // map, so the borrowed key types its letter when it is sent.
    std::optional<ServerGrab> grab;
    for (UINT index = 0; index < count; ++index) {
        WORD virtual_key = inputs[index].ki.wVk;
        if (inputs[index].type != INPUT_KEYBOARD || keycodes.contains(virtual_key))
            continue;
        unsigned keycode = keyboard.keycode_for(virtual_key);
        if (keycode == 0 && virtual_key >= 'A' && virtual_key <= 'Z' && !borrowed) {
            grab.emplace(display);
            if (auto* keymap = keyboard.current()) {
                borrowed.emplace(*grab, keymap, KeyboardMap::keysym_for(virtual_key));
                keycode = borrowed->keycode();
            }
        }
        keycodes[virtual_key] = keycode;
    }
    UINT inserted = 0;
    UINT borrowed_inserted = 0;
    // Every record is tried so that a key pressed earlier in the list is still released.
    for (UINT index = 0; index < count; ++index) {
        auto const& input = inputs[index];
        if (input.type != INPUT_KEYBOARD || (input.ki.dwFlags & (KEYEVENTF_UNICODE | KEYEVENTF_SCANCODE))) {
            last_error = ERROR_INVALID_PARAMETER;
            continue;
        }
        auto keycode = keycodes[input.ki.wVk];
        if (keycode == 0) {
            last_error = ERROR_INVALID_PARAMETER;
            continue;
        }
        bool press = !(input.ki.dwFlags & KEYEVENTF_KEYUP);
        if (XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime)) {
            ++inserted;
            if (borrowed && keycode == borrowed->keycode())
                ++borrowed_inserted;
        } else {
            last_error = ERROR_ACCESS_DENIED;
        }
    }
    grab.reset();
    XSync(display, False);
    if (borrowed && borrowed->keycode() != 0) {
        auto const read = wait_for_keys_read(display, TARGET_ANSWER_WAIT);
        // A target that cannot answer gets the time that most targets need.
        if (read == KeysRead::CannotAnswer)
            std::this_thread::sleep_for(BORROWED_KEY_SETTLE);
        bool const still_typed = borrowed->give_back();
        // The letter's records reached the target as the letter only if it read them while the
        // key still typed it; where that is not known they count as not inserted, so that a
        // paste that may have typed nothing is never reported as done. Sending them again could
        // paste twice into a target that reads them late.
        if (read == KeysRead::NoAnswer) {
            inserted -= borrowed_inserted;
            last_error = ERROR_TIMEOUT;
        } else if (read == KeysRead::CannotAnswer && !still_typed) {
            inserted -= borrowed_inserted;
            last_error = ERROR_RETRY;
        }
    }
    return inserted;
}

}

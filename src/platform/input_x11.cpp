#include "platform/input_x11.h"

#include "platform/global.h"
#include "platform/keyboard_map_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <fstream>
#include <optional>
#include <poll.h>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tovi::platform {

namespace {

::Display* as_display(void* display) { return static_cast<::Display*>(display); }

// GetCurrentProcess's pseudo handle, as Win32 spells it.
constexpr HANDLE CURRENT_PROCESS_HANDLE = -1;

std::optional<unsigned long> read_cardinal_property(::Display* display, Window window, char const* name, Atom type)
{
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return std::nullopt;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &actual_format, &items,
                           &remaining, &data)
            != Success
        || !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    if (items == 1 && actual_format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

// Errors on the paste's own connections (a window that vanished between two requests)
// only fail the request at hand; Xlib's default handler would end the process. Errors on
// every other connection (GTK's) go on to the handler that was there before. Xlib has one
// handler for the whole process, so this record is process-wide too.
using ErrorHandler = int (*)(::Display*, XErrorEvent*);
struct PasteConnections {
    std::set<::Display*> displays;
    ErrorHandler previous_handler { nullptr };
};
constinit Global<PasteConnections> PASTE_CONNECTIONS;
constinit std::once_flag ERROR_HANDLER_INSTALLED;

int paste_error_handler(::Display* display, XErrorEvent* error)
{
    ErrorHandler previous;
    {
        auto connections = PASTE_CONNECTIONS.lock_ignoring_poison();
        if (connections->displays.contains(display))
            return 0;
        previous = connections->previous_handler;
    }
    return previous ? previous(display, error) : 0;
}

// The global shortcut is a passive key grab: while its letter is still down the X server
// sends every key event, injected ones included, to the program that grabbed it, so a paste
// sent then never reaches the focused window. The paste's modifier wait does not cover this
// (the letter is no modifier), so before injecting wait, as briefly as the modifier wait,
// until every key but the modifiers is up.
constexpr auto NON_MODIFIER_RELEASE_WAIT = std::chrono::milliseconds(600);

bool non_modifier_key_down(::Display* display)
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

void wait_for_non_modifier_release(::Display* display)
{
    auto const deadline = std::chrono::steady_clock::now() + NON_MODIFIER_RELEASE_WAIT;
    while (non_modifier_key_down(display) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The process of the client that created the window, as the X server knows it from the
// client's socket: right for sandboxed programs, whose own idea of their process id differs,
// and none for a client that came over the network.
std::optional<DWORD> client_process_id(::Display* display, Window window)
{
    XResClientIdSpec spec { window, XRES_CLIENT_ID_PID_MASK };
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success)
        return std::nullopt;
    std::optional<DWORD> process_id;
    for (long index = 0; index < count; ++index) {
        if (XResGetClientIdType(&values[index]) != XRES_CLIENT_ID_PID)
            continue;
        pid_t pid = XResGetClientPid(&values[index]);
        if (pid > 0)
            process_id = static_cast<DWORD>(pid);
    }
    XResClientIdsDestroy(count, values);
    return process_id;
}

bool client_machine_is_this_host(::Display* display, Window window)
{
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0')
        return false;
    XTextProperty machine {};
    if (!XGetWMClientMachine(display, window, &machine) || !machine.value)
        return false;
    std::string name(reinterpret_cast<char const*>(machine.value), machine.nitems);
    XFree(machine.value);
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    return name == host;
}

// None when the window has gone.
Window parent_of(::Display* display, Window window)
{
    Window parent = None;
    Window root = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return None;
    if (children)
        XFree(children);
    return parent;
}

// The process id the window publishes itself, from the window or the nearest ancestor that
// carries one; it names a process of this system only when the window says it was made here.
std::optional<DWORD> published_local_process_id(::Display* display, Window window)
{
    Window root = DefaultRootWindow(display);
    // The focus may be a child of the top level that carries the process id.
    while (window != None && window != root) {
        if (auto pid = read_cardinal_property(display, window, "_NET_WM_PID", XA_CARDINAL)) {
            if (*pid == 0 || !client_machine_is_this_host(display, window))
                return std::nullopt;
            return static_cast<DWORD>(*pid);
        }
        window = parent_of(display, window);
    }
    return std::nullopt;
}

XkbDescPtr as_keymap(void* keymap) { return static_cast<XkbDescPtr>(keymap); }

// ---- the target has read the keys ----------------------------------------------------------

// A key bound to a letter for one paste must keep that meaning until the target has looked
// it up, and toolkits look a key up when they read its event (after any keyboard-map change,
// in the map of that moment), which a busy target does long after the server sent it. A
// client that answers the window manager's ping answers it in turn with the events before it,
// so its answer to a ping sent after the keys says that it has read them.
enum class KeysRead { Answered, CannotAnswer, NoAnswer };

// The window of the focus's client that takes part in the ping: the focus itself or the
// nearest ancestor that lists its protocols. None when that client does not answer pings.
Window ping_window_of_focus(::Display* display)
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

Bool is_ping_answer(::Display*, XEvent* event, XPointer expected_pointer)
{
    auto const& expected = *reinterpret_cast<PingAnswer const*>(expected_pointer);
    auto const& message = event->xclient;
    return event->type == ClientMessage && message.window == expected.root && message.message_type == expected.protocols
        && message.format == 32 && same_32_bits(message.data.l[0], expected.ping)
        && same_32_bits(message.data.l[1], expected.token) && same_32_bits(message.data.l[2], expected.target);
}

KeysRead wait_for_keys_read(::Display* display, std::chrono::milliseconds limit)
{
    Window const target = ping_window_of_focus(display);
    if (target == None)
        return KeysRead::CannotAnswer;
    Window const root = DefaultRootWindow(display);
    PingAnswer expected { root, XInternAtom(display, "WM_PROTOCOLS", False), XInternAtom(display, "_NET_WM_PING", False),
                          std::random_device {}(), target };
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

void install_error_handler(MainThreadRunner const& run_on_main)
{
    std::call_once(ERROR_HANDLER_INSTALLED, [&] {
        // On the main thread, outside any of GTK's error traps, so that GTK's own save and
        // restore of the handler keeps this one.
        run_on_main([] {
            auto const previous = XSetErrorHandler(paste_error_handler);
            PASTE_CONNECTIONS.lock_ignoring_poison()->previous_handler = previous;
        });
    });
}

}

void InputServices::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

DWORD win32_error_from_errno(int error_number)
{
    switch (error_number) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ESRCH:
        return ERROR_INVALID_PARAMETER;
    default:
        return 0x20000000u | static_cast<DWORD>(error_number);
    }
}

long effective_uid_from_status(std::string const& status_text)
{
    std::istringstream lines(status_text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(4));
        long real = -1;
        long effective = -1;
        if (fields >> real >> effective)
            return effective;
        return -1;
    }
    return -1;
}

std::unique_ptr<X11InputServices> X11InputServices::open(MainThreadRunner const& run_on_main,
                                                         std::string const& display_name)
{
    install_error_handler(run_on_main);
    auto* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return nullptr;
    PASTE_CONNECTIONS.lock_ignoring_poison()->displays.insert(display);
    auto input = std::unique_ptr<X11InputServices>(new X11InputServices(display));
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XResQueryExtension(display, &event_base, &error_base) && XResQueryVersion(display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 2)))
        input->m_has_client_ids = true;
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor)) {
        // Told of every keymap change, so that the keys are looked up in the layout of now.
        input->m_xkb_event_base = event_base;
        unsigned const changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
    }
    return input;
}

namespace {

class X11InputSource final : public InputServicesSource {
public:
    explicit X11InputSource(MainThreadRunner run_on_main)
        : m_run_on_main(std::move(run_on_main))
    {
        // A process of the program that was killed in the middle of a paste could not give
        // its borrowed key back; the program's next start does.
        give_back_abandoned_keys(std::string {});
    }

    std::unique_ptr<InputServices> take() override
    {
        {
            auto idle = m_idle.lock_ignoring_poison();
            if (!idle->empty()) {
                auto input = std::move(idle->back());
                idle->pop_back();
                return input;
            }
        }
        return X11InputServices::open(m_run_on_main);
    }

    void give_back(std::unique_ptr<InputServices> input) override
    {
        m_idle.lock_ignoring_poison()->push_back(std::move(input));
    }

private:
    MainThreadRunner m_run_on_main;
    PoisonMutex<std::vector<std::unique_ptr<InputServices>>> m_idle;
};

}

std::shared_ptr<InputServicesSource> make_system_input_source(MainThreadRunner run_on_main)
{
    return std::make_shared<X11InputSource>(std::move(run_on_main));
}

X11InputServices::X11InputServices(void* display)
    : m_display(display)
{
}

X11InputServices::~X11InputServices()
{
    if (!m_display)
        return;
    if (m_keymap)
        XkbFreeKeyboard(as_keymap(m_keymap), XkbAllComponentsMask, True);
    PASTE_CONNECTIONS.lock_ignoring_poison()->displays.erase(as_display(m_display));
    XCloseDisplay(as_display(m_display));
}

HWND X11InputServices::GetForegroundWindow()
{
    auto* display = as_display(m_display);
    Window root = DefaultRootWindow(display);
    if (auto active = read_cardinal_property(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW))
        return static_cast<HWND>(*active);
    // Without a window manager nothing publishes the active window; the keyboard focus is
    // then what receives the keystrokes.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root)
        return 0;
    return static_cast<HWND>(focus);
}

DWORD X11InputServices::GetWindowThreadProcessId(HWND hwnd, DWORD* process_id)
{
    auto* display = as_display(m_display);
    Window window = static_cast<Window>(hwnd);
    std::optional<DWORD> owner;
    XWindowAttributes attributes {};
    // The server answers for any id by the client bits alone: only a window that exists
    // has an owner.
    if (window != None && XGetWindowAttributes(display, window, &attributes)) {
        if (m_has_client_ids)
            owner = client_process_id(display, window);
        if (!owner)
            owner = published_local_process_id(display, window);
    }
    if (process_id)
        *process_id = owner.value_or(0);
    return owner ? 1 : 0;
}

DWORD X11InputServices::GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

HANDLE X11InputServices::GetCurrentProcess() { return CURRENT_PROCESS_HANDLE; }

HANDLE X11InputServices::OpenProcess(DWORD, bool, DWORD process_id)
{
    // Opening for query means being able to read what the token test reads.
    auto path = "/proc/" + std::to_string(process_id) + "/status";
    errno = 0;
    std::ifstream status(path);
    if (!status) {
        m_last_error = win32_error_from_errno(errno ? errno : ENOENT);
        return 0;
    }
    HANDLE handle = m_next_handle++;
    m_handles[handle] = { process_id, false };
    return handle;
}

bool X11InputServices::OpenProcessToken(HANDLE process, DWORD, HANDLE* token)
{
    DWORD process_id;
    if (process == CURRENT_PROCESS_HANDLE) {
        process_id = GetCurrentProcessId();
    } else {
        auto found = m_handles.find(process);
        if (found == m_handles.end() || found->second.is_token) {
            m_last_error = ERROR_INVALID_HANDLE;
            return false;
        }
        process_id = found->second.process_id;
    }
    HANDLE handle = m_next_handle++;
    m_handles[handle] = { process_id, true };
    *token = handle;
    return true;
}

bool X11InputServices::GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, void* information,
                                           DWORD length, DWORD* return_length)
{
    auto found = m_handles.find(token);
    if (found == m_handles.end() || !found->second.is_token) {
        m_last_error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (information_class != TokenElevation || length < sizeof(TOKEN_ELEVATION) || !information) {
        m_last_error = ERROR_INVALID_PARAMETER;
        return false;
    }
    auto path = "/proc/" + std::to_string(found->second.process_id) + "/status";
    errno = 0;
    std::ifstream status(path);
    if (!status) {
        m_last_error = win32_error_from_errno(errno ? errno : ENOENT);
        return false;
    }
    std::stringstream text;
    text << status.rdbuf();
    long uid = effective_uid_from_status(text.str());
    if (uid < 0) {
        m_last_error = ERROR_INVALID_PARAMETER;
        return false;
    }
    static_cast<TOKEN_ELEVATION*>(information)->TokenIsElevated = uid == 0 ? 1 : 0;
    if (return_length)
        *return_length = sizeof(TOKEN_ELEVATION);
    return true;
}

bool X11InputServices::CloseHandle(HANDLE handle)
{
    if (handle == CURRENT_PROCESS_HANDLE)
        return true;
    if (m_handles.erase(handle) == 0) {
        m_last_error = ERROR_INVALID_HANDLE;
        return false;
    }
    return true;
}

unsigned long X11InputServices::keysym_for(int virtual_key) const
{
    switch (virtual_key) {
    case VK_LSHIFT:
        return XK_Shift_L;
    case VK_RSHIFT:
        return XK_Shift_R;
    case VK_LCONTROL:
        return XK_Control_L;
    case VK_RCONTROL:
        return XK_Control_R;
    case VK_LMENU:
        return XK_Alt_L;
    case VK_RMENU:
        return XK_Alt_R;
    case VK_LWIN:
        return XK_Super_L;
    case VK_RWIN:
        return XK_Super_R;
    default:
        // Letters and digits share their codes with the ASCII capitals and digits; the
        // keysym of a letter key is its small letter.
        if (virtual_key >= 'A' && virtual_key <= 'Z')
            return XK_a + (virtual_key - 'A');
        if (virtual_key >= '0' && virtual_key <= '9')
            return XK_0 + (virtual_key - '0');
        return NoSymbol;
    }
}

void* X11InputServices::current_keymap()
{
    auto* display = as_display(m_display);
    bool changed = m_keymap == nullptr;
    // After the round trip every change made before this call has been reported; the only
    // events this connection asks for are those.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify || (m_xkb_event_base >= 0 && event.type == m_xkb_event_base))
            changed = true;
    }
    if (changed) {
        if (m_keymap)
            XkbFreeKeyboard(as_keymap(m_keymap), XkbAllComponentsMask, True);
        m_keymap = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    }
    return m_keymap;
}

unsigned X11InputServices::keycode_for(int virtual_key)
{
    auto keysym = keysym_for(virtual_key);
    if (keysym == NoSymbol)
        return 0;
    auto* display = as_display(m_display);
    auto* keymap = as_keymap(current_keymap());
    if (!keymap)
        return XKeysymToKeycode(display, keysym);
    unsigned keycode = 0;
    if (virtual_key >= 'A' && virtual_key <= 'Z') {
        // A letter is the key that gives it unshifted, in the group in force where one does.
        XkbStateRec state {};
        int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
        keycode = find_keycode(keymap, keysym, group, Levels::Unshifted);
    } else {
        keycode = find_keycode(keymap, keysym, 0, Levels::Any);
    }
    // Right Alt is often mapped as the third-level shift instead.
    if (keycode == 0 && virtual_key == VK_RMENU)
        keycode = find_keycode(keymap, XK_ISO_Level3_Shift, 0, Levels::Any);
    return keycode;
}

SHORT X11InputServices::GetAsyncKeyState(int virtual_key)
{
    auto keycode = keycode_for(virtual_key);
    if (keycode == 0)
        return 0;
    char keys[32] = {};
    XQueryKeymap(as_display(m_display), keys);
    bool down = (keys[keycode / 8] >> (keycode % 8)) & 1;
    return down ? static_cast<SHORT>(0x8000) : 0;
}

UINT X11InputServices::MapVirtualKeyW(UINT code, UINT map_type)
{
    if (map_type != MAPVK_VK_TO_VSC)
        return 0;
    // The X keycode plays the part of the scan code.
    return keycode_for(static_cast<int>(code));
}

UINT X11InputServices::SendInput(UINT count, INPUT const* inputs, int record_size)
{
    if (record_size != static_cast<int>(sizeof(INPUT)) || !inputs) {
        m_last_error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    auto* display = as_display(m_display);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        m_last_error = ERROR_ACCESS_DENIED;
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
        unsigned keycode = keycode_for(virtual_key);
        if (keycode == 0 && virtual_key >= 'A' && virtual_key <= 'Z' && !borrowed) {
            grab.emplace(display);
            if (auto* keymap = as_keymap(current_keymap())) {
                borrowed.emplace(*grab, keymap, keysym_for(virtual_key));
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
            m_last_error = ERROR_INVALID_PARAMETER;
            continue;
        }
        auto keycode = keycodes[input.ki.wVk];
        if (keycode == 0) {
            m_last_error = ERROR_INVALID_PARAMETER;
            continue;
        }
        bool press = !(input.ki.dwFlags & KEYEVENTF_KEYUP);
        if (XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime)) {
            ++inserted;
            if (borrowed && keycode == borrowed->keycode())
                ++borrowed_inserted;
        } else {
            m_last_error = ERROR_ACCESS_DENIED;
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
            m_last_error = ERROR_TIMEOUT;
        } else if (read == KeysRead::CannotAnswer && !still_typed) {
            inserted -= borrowed_inserted;
            m_last_error = ERROR_RETRY;
        }
    }
    return inserted;
}

DWORD X11InputServices::GetLastError() { return m_last_error; }

}

#include "platform/keyboard_map_x11.h"

#include "platform/global.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace tovi::platform {

namespace {

// The group a key shows in when the keyboard is in `group`: a key with fewer groups folds
// the number back into its own range the way its group info says.
int group_of_key(XkbDescPtr keymap, unsigned keycode, int group)
{
    int groups = XkbKeyNumGroups(keymap, keycode);
    if (groups <= 0)
        return -1;
    if (group < groups)
        return group;
    unsigned char info = XkbKeyGroupInfo(keymap, keycode);
    switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
        return groups - 1;
    case XkbRedirectIntoRange: {
        int target = XkbOutOfRangeGroupNumber(info);
        return target < groups ? target : 0;
    }
    default:
        return group % groups;
    }
}

KeySym symbol_at(XkbDescPtr keymap, unsigned keycode, int group, int level)
{
    if (group < 0 || group >= XkbKeyNumGroups(keymap, keycode) || level >= XkbKeyGroupWidth(keymap, keycode, group))
        return NoSymbol;
    return XkbKeySymEntry(keymap, keycode, level, group);
}

// Keys bound to a letter by a paste of this process; they are given back soon and are no
// one's letter key. The keymap is the X server's, shared by every connection of the process.
constinit Global<std::set<unsigned>> BORROWED_KEYS;

bool is_borrowed(unsigned keycode) { return BORROWED_KEYS.lock_ignoring_poison()->contains(keycode); }

// On the root window: four words a borrowed key, its code, the letter it was bound to, the
// borrower's window and that window's token.
constexpr char const* RECORDS_PROPERTY = "_TOVI_BORROWED_KEYS";
// On the borrower's window: its token, which a later window that happens to get the same id
// does not carry.
constexpr char const* TOKEN_PROPERTY = "_TOVI_KEY_BORROWER";
constexpr long RECORD_WORDS = 4;
constexpr long MAX_RECORDS = 256;

// Xlib hands a 32-bit item over as a long, sign-extended: the item is its low 32 bits.
unsigned long word_32(long item) { return static_cast<unsigned long>(item) & 0xffffffffUL; }

struct KeyRecord {
    unsigned long keycode;
    unsigned long letter;
    unsigned long borrower;
    unsigned long token;
};

std::vector<KeyRecord> read_records(Display* display, Atom property)
{
    std::vector<KeyRecord> records;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, MAX_RECORDS * RECORD_WORDS, False,
                           XA_CARDINAL, &type, &format, &items, &remaining, &data)
        != Success)
        return records;
    if (data && type == XA_CARDINAL && format == 32) {
        auto const* words = reinterpret_cast<long const*>(data);
        for (unsigned long index = 0; index + RECORD_WORDS <= items; index += RECORD_WORDS) {
            records.push_back({ word_32(words[index]), word_32(words[index + 1]), word_32(words[index + 2]),
                                word_32(words[index + 3]) });
        }
    }
    if (data)
        XFree(data);
    return records;
}

void write_records(Display* display, Atom property, std::vector<KeyRecord> const& records)
{
    Window root = DefaultRootWindow(display);
    if (records.empty()) {
        XDeleteProperty(display, root, property);
        return;
    }
    std::vector<long> words;
    for (auto const& record : records) {
        for (unsigned long word : { record.keycode, record.letter, record.borrower, record.token })
            words.push_back(static_cast<long>(word));
    }
    XChangeProperty(display, root, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(words.data()), static_cast<int>(words.size()));
}

std::set<Window> top_level_windows(Display* display)
{
    std::set<Window> windows;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children) {
        windows.insert(children, children + count);
        XFree(children);
    }
    return windows;
}

// Asked only of a window that exists (the server is held), so the request cannot fail.
bool carries_token(Display* display, Window window, Atom property, unsigned long token)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                           &data)
            != Success
        || !data)
        return false;
    bool const same = type == XA_CARDINAL && format == 32 && items == 1 && word_32(*reinterpret_cast<long*>(data)) == token;
    XFree(data);
    return same;
}

KeySym capital_of(KeySym small_letter) { return small_letter - XK_a + XK_A; }

// The key types the small letter unshifted and its capital shifted, and nothing else: what a
// borrower bound. The key code must be one the server has.
bool types_letter(Display* display, unsigned keycode, KeySym letter)
{
    if (letter < XK_a || letter > XK_z)
        return false;
    int per_key = 0;
    KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &per_key);
    if (!symbols)
        return false;
    bool typed = per_key >= 2 && symbols[0] == letter && symbols[1] == capital_of(letter);
    for (int index = 2; typed && index < per_key; ++index)
        typed = symbols[index] == letter || symbols[index] == capital_of(letter) || symbols[index] == NoSymbol;
    XFree(symbols);
    return typed;
}

void unbind(Display* display, unsigned keycode)
{
    KeySym nothing = NoSymbol;
    XChangeKeyboardMapping(display, static_cast<int>(keycode), 1, &nothing, 1);
}

}

unsigned find_keycode(XkbDescPtr keymap, KeySym keysym, int group, Levels levels)
{
    for (unsigned keycode = keymap->min_key_code; keycode <= keymap->max_key_code; ++keycode) {
        if (symbol_at(keymap, keycode, group_of_key(keymap, keycode, group), 0) == keysym && !is_borrowed(keycode))
            return keycode;
    }
    for (unsigned keycode = keymap->min_key_code; keycode <= keymap->max_key_code; ++keycode) {
        for (int other = 0; other < XkbKeyNumGroups(keymap, keycode); ++other) {
            if (symbol_at(keymap, keycode, other, 0) == keysym && !is_borrowed(keycode))
                return keycode;
        }
    }
    if (levels == Levels::Unshifted)
        return 0;
    for (unsigned keycode = keymap->min_key_code; keycode <= keymap->max_key_code; ++keycode) {
        for (int other = 0; other < XkbKeyNumGroups(keymap, keycode); ++other) {
            for (int level = 1; level < XkbKeyGroupWidth(keymap, keycode, other); ++level) {
                if (symbol_at(keymap, keycode, other, level) == keysym && !is_borrowed(keycode))
                    return keycode;
            }
        }
    }
    return 0;
}

KeyboardMap::KeyboardMap(Display* display)
    : m_display(display)
{
    int opcode = 0, event_base = 0, error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor)) {
        // Told of every keymap change, so that the keys are looked up in the layout of now.
        m_xkb_event_base = event_base;
        unsigned const changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
    }
}

KeyboardMap::~KeyboardMap()
{
    if (m_keymap)
        XkbFreeKeyboard(m_keymap, XkbAllComponentsMask, True);
}

XkbDescPtr KeyboardMap::current()
{
    bool changed = m_keymap == nullptr;
    // After the round trip every change made before this call has been reported; the only
    // events this connection asks for are those.
    XSync(m_display, False);
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify || (m_xkb_event_base >= 0 && event.type == m_xkb_event_base))
            changed = true;
    }
    if (changed) {
        if (m_keymap)
            XkbFreeKeyboard(m_keymap, XkbAllComponentsMask, True);
        m_keymap = XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    }
    return m_keymap;
}

KeySym KeyboardMap::keysym_for(int virtual_key)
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

unsigned KeyboardMap::keycode_for(int virtual_key)
{
    auto keysym = keysym_for(virtual_key);
    if (keysym == NoSymbol)
        return 0;
    auto* keymap = current();
    if (!keymap)
        return XKeysymToKeycode(m_display, keysym);
    unsigned keycode = 0;
    if (virtual_key >= 'A' && virtual_key <= 'Z') {
        // A letter is the key that gives it unshifted, in the group in force where one does.
        XkbStateRec state {};
        int group = XkbGetState(m_display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
        keycode = find_keycode(keymap, keysym, group, Levels::Unshifted);
    } else {
        keycode = find_keycode(keymap, keysym, 0, Levels::Any);
    }
    // Right Alt is often mapped as the third-level shift instead.
    if (keycode == 0 && virtual_key == VK_RMENU)
        keycode = find_keycode(keymap, XK_ISO_Level3_Shift, 0, Levels::Any);
    return keycode;
}

ServerGrab::ServerGrab(Display* display)
    : m_display(display)
{
    XGrabServer(m_display);
}

ServerGrab::~ServerGrab()
{
    XUngrabServer(m_display);
    XSync(m_display, False);
}

BorrowedKey::BorrowedKey(ServerGrab const& grab, XkbDescPtr keymap, KeySym small_letter)
    : m_display(grab.display())
    , m_letter(small_letter)
{
    // Whatever an ended borrower left is free again before a key is chosen.
    give_back_abandoned_keys(grab);
    Atom const records_property = XInternAtom(m_display, RECORDS_PROPERTY, False);
    auto records = read_records(m_display, records_property);
    auto recorded = [&](unsigned keycode) {
        return std::any_of(records.begin(), records.end(), [&](auto const& record) { return record.keycode == keycode; });
    };
    auto borrowed = BORROWED_KEYS.lock_ignoring_poison();
    for (unsigned keycode = keymap->max_key_code; keycode > keymap->min_key_code; --keycode) {
        // A key another borrower holds stays theirs even when someone has emptied it since,
        // or their give-back would take this one's letter.
        if (XkbKeyNumGroups(keymap, keycode) == 0 && !borrowed->contains(keycode) && !recorded(keycode)) {
            m_keycode = keycode;
            break;
        }
    }
    if (m_keycode == 0)
        return;
    borrowed->insert(m_keycode);

    m_token = std::random_device {}();
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    m_borrower = XCreateWindow(m_display, DefaultRootWindow(m_display), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                               CWOverrideRedirect, &attributes);
    long const token = m_token;
    XChangeProperty(m_display, m_borrower, XInternAtom(m_display, TOKEN_PROPERTY, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char const*>(&token), 1);
    records.push_back({ m_keycode, small_letter, m_borrower, m_token });
    write_records(m_display, records_property, records);

    KeySym symbols[2] = { small_letter, capital_of(small_letter) };
    XChangeKeyboardMapping(m_display, static_cast<int>(m_keycode), 2, symbols, 1);
}

BorrowedKey::~BorrowedKey()
{
    if (m_keycode != 0)
        give_back();
}

bool BorrowedKey::give_back()
{
    if (m_keycode == 0)
        return false;
    bool typed = false;
    {
        ServerGrab grab(m_display);
        typed = types_letter(m_display, m_keycode, m_letter);
        if (typed)
            unbind(m_display, m_keycode);
        Atom const records_property = XInternAtom(m_display, RECORDS_PROPERTY, False);
        auto records = read_records(m_display, records_property);
        std::erase_if(records, [&](auto const& record) { return record.borrower == m_borrower && record.token == m_token; });
        write_records(m_display, records_property, records);
        XDestroyWindow(m_display, m_borrower);
    }
    BORROWED_KEYS.lock_ignoring_poison()->erase(m_keycode);
    m_keycode = 0;
    return typed;
}

void give_back_abandoned_keys(ServerGrab const& grab)
{
    Display* display = grab.display();
    Atom const records_property = XInternAtom(display, RECORDS_PROPERTY, True);
    if (records_property == None)
        return;
    auto const records = read_records(display, records_property);
    if (records.empty())
        return;
    // The borrower windows are children of the root: one listing tells which still exist,
    // without asking about a window that may not.
    auto const windows = top_level_windows(display);
    Atom const token_property = XInternAtom(display, TOKEN_PROPERTY, True);
    int low = 0;
    int high = 0;
    XDisplayKeycodes(display, &low, &high);
    std::vector<KeyRecord> kept;
    for (auto const& record : records) {
        bool const alive = token_property != None && windows.contains(record.borrower)
            && carries_token(display, record.borrower, token_property, record.token);
        if (alive) {
            kept.push_back(record);
            continue;
        }
        bool const known_key = record.keycode >= static_cast<unsigned long>(low) && record.keycode <= static_cast<unsigned long>(high);
        if (known_key && types_letter(display, static_cast<unsigned>(record.keycode), record.letter))
            unbind(display, static_cast<unsigned>(record.keycode));
    }
    if (kept.size() != records.size())
        write_records(display, records_property, kept);
}

void give_back_abandoned_keys(std::string const& display_name)
{
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return;
    // No process has borrowed a key on this server since it started: nothing to hold it for.
    if (XInternAtom(display, RECORDS_PROPERTY, True) != None) {
        ServerGrab grab(display);
        give_back_abandoned_keys(grab);
    }
    XCloseDisplay(display);
}

}

#include "platform/keyboard_map_x11.h"

#include "platform/global.h"

#include <X11/keysym.h>

#include <set>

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
    auto borrowed = BORROWED_KEYS.lock_ignoring_poison();
    for (unsigned keycode = keymap->max_key_code; keycode > keymap->min_key_code; --keycode) {
        if (XkbKeyNumGroups(keymap, keycode) == 0 && !borrowed->contains(keycode)) {
            m_keycode = keycode;
            break;
        }
    }
    if (m_keycode == 0)
        return;
    borrowed->insert(m_keycode);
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
    }
    BORROWED_KEYS.lock_ignoring_poison()->erase(m_keycode);
    m_keycode = 0;
    return typed;
}

}

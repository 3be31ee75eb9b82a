#include "platform/keyboard_map_x11.h"

#include "platform/global.h"
#include "platform/input_x11.h"

#include <X11/keysym.h>

#include <set>
#include <thread>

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

BorrowedKey::BorrowedKey(Display* display, XkbDescPtr keymap, KeySym small_letter)
    : m_display(display)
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
    KeySym symbols[2] = { small_letter, small_letter - XK_a + XK_A };
    XChangeKeyboardMapping(m_display, int(m_keycode), 2, symbols, 1);
    XSync(m_display, False);
}

BorrowedKey::~BorrowedKey()
{
    if (m_keycode == 0)
        return;
    // The target looks the key up when it handles the event, which may be after the
    // server has sent it: give it time before the key loses its meaning again.
    std::this_thread::sleep_for(BORROWED_KEY_SETTLE);
    KeySym nothing = NoSymbol;
    XChangeKeyboardMapping(m_display, int(m_keycode), 1, &nothing, 1);
    XSync(m_display, False);
    BORROWED_KEYS.lock_ignoring_poison()->erase(m_keycode);
}

}

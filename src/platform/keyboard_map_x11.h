#pragma once

// The keyboard map as the paste reads it: which key types a letter, and the spare keys that
// type one for the length of a paste where the layout has no key of its own for it.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace tovi::platform {

enum class Levels { Unshifted, Any };

// The key that types `keysym`: first one that gives it unshifted in the keyboard's group in
// force, then one that gives it unshifted in another group (applications match shortcuts
// such as Ctrl+V on that key whatever the group), and with Levels::Any one that gives it at
// any level. Keys borrowed by a paste of this process are no one's. 0 when no key has it.
unsigned find_keycode(XkbDescPtr keymap, KeySym keysym, int group, Levels levels);

// A layout without Latin letters (Russian alone, say) has no key for "v". A key code that
// carries no symbol at all then types the letter for the length of one paste.
class BorrowedKey {
public:
    BorrowedKey(Display* display, XkbDescPtr keymap, KeySym small_letter);
    ~BorrowedKey();
    BorrowedKey(BorrowedKey const&) = delete;
    BorrowedKey& operator=(BorrowedKey const&) = delete;

    unsigned keycode() const { return m_keycode; }

private:
    Display* m_display;
    unsigned m_keycode { 0 };
};

}

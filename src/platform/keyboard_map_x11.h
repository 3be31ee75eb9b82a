#pragma once

// The keyboard map as the paste reads it: which key types a letter, and the spare keys that
// type one for the length of a paste where the layout has no key of its own for it.

#include "platform/input_services.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace tovi::platform {

enum class Levels { Unshifted, Any };

// The key that types `keysym`: first one that gives it unshifted in the keyboard's group in
// force, then one that gives it unshifted in another group (applications match shortcuts
// such as Ctrl+V on that key whatever the group), and with Levels::Any one that gives it at
// any level. Keys borrowed by a paste of this process are no one's. 0 when no key has it.
unsigned find_keycode(XkbDescPtr keymap, KeySym keysym, int group, Levels levels);

// The keyboard map of one connection as the server has it now: fetched again after each
// change the server reports. Virtual keys map to keycodes through it: the V key is the key
// carrying "v" in any group.
class KeyboardMap {
public:
    // Asks the server to tell this connection of every keymap change.
    explicit KeyboardMap(Display* display);
    ~KeyboardMap();
    KeyboardMap(KeyboardMap const&) = delete;
    KeyboardMap& operator=(KeyboardMap const&) = delete;

    // Null where the server has no keyboard extension.
    XkbDescPtr current();
    // The key of a letter, a digit or a modifier; 0 when no key has it.
    unsigned keycode_for(int virtual_key);
    // The symbol that a virtual key stands for; NoSymbol for one that has none here.
    static KeySym keysym_for(int virtual_key);

private:
    Display* m_display;
    XkbDescPtr m_keymap { nullptr };
    int m_xkb_event_base { -1 };
};

// The X server serves this connection alone while it is held, so that what is read of the
// keyboard map is still so when the next request acts on it. The server does not count
// grabs: one at a time on a connection.
class ServerGrab {
public:
    explicit ServerGrab(Display* display);
    ~ServerGrab();
    ServerGrab(ServerGrab const&) = delete;
    ServerGrab& operator=(ServerGrab const&) = delete;

    Display* display() const { return m_display; }

private:
    Display* m_display;
};

// A layout without Latin letters (Russian alone, say) has no key for "v". A key code that
// carries no symbol at all then types the letter for the length of one paste. The root window
// records every borrowed key with its borrower, a window of the borrowing connection that
// carries a token of its own: the X server destroys it when the borrower's connection ends,
// however the process ended, so a later process can tell which keys nobody will give back.
class BorrowedKey {
public:
    // Binds the spare key with the highest code to `small_letter` (its capital when shifted);
    // keycode() is 0 when every key carries something.
    BorrowedKey(ServerGrab const& grab, XkbDescPtr keymap, KeySym small_letter);
    // Gives the key back if that has not been done.
    ~BorrowedKey();
    BorrowedKey(BorrowedKey const&) = delete;
    BorrowedKey& operator=(BorrowedKey const&) = delete;

    unsigned keycode() const { return m_keycode; }

    // Gives the key back and answers whether it still typed the letter. A key that another
    // client has bound to something else since is theirs now and is left as it is.
    bool give_back();

private:
    Display* m_display;
    KeySym m_letter;
    unsigned m_keycode { 0 };
    Window m_borrower { None };
    std::uint32_t m_token { 0 };
};

// Gives back every recorded key whose borrower has gone, when the key still types what it was
// bound to, and forgets their records. It sends no request that the server can refuse, so it
// needs no error handler of its own.
void give_back_abandoned_keys(ServerGrab const& grab);
// The same over a connection of its own to `display_name` ($DISPLAY when empty); nothing
// when the display cannot be reached.
void give_back_abandoned_keys(std::string const& display_name);

}

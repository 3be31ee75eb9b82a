#pragma once

// The paste's keystrokes: every input record becomes one XTEST key event.

#include "platform/input_services.h"
#include "platform/keyboard_map_x11.h"

#include <X11/Xlib.h>

#include <chrono>

namespace tovi::platform {

// Sends the keyboard records on `display`, each key looked up once in `keyboard`, and answers
// how many the server took; a record that could not be sent sets `last_error`. A letter that
// no key types is sent on a borrowed spare key, which types it until the target has read the
// keys.
UINT send_key_records(Display* display, KeyboardMap& keyboard, UINT count, INPUT const* inputs, DWORD& last_error);

// How long a key bound to "v" only for a paste keeps that meaning after the keystrokes when
// the target cannot tell when it has read them: the target reads the keymap when it handles
// the keys, not when the server sends them.
inline constexpr std::chrono::milliseconds BORROWED_KEY_SETTLE { 300 };
// How long it keeps it at most for a target that can tell (it answers pings); a target that
// has not read the keys by then has not taken the paste.
inline constexpr std::chrono::milliseconds TARGET_ANSWER_WAIT { 2000 };

}

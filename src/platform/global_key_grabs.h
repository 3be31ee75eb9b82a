#pragma once

// Key combinations taken from the whole desktop: whichever window has the focus, their
// presses come to this program.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tovi::platform {

// The key of a combination: a small letter, a digit or the space bar by its character, or a
// function key by its number (1 to 24).
struct ShortcutKey {
    char character { 0 };
    int function_number { 0 };
    bool operator==(ShortcutKey const&) const = default;
};

struct KeyCombination {
    bool super { false };
    bool ctrl { false };
    bool alt { false };
    bool shift { false };
    ShortcutKey key;
    bool operator==(KeyCombination const&) const = default;
};

enum class KeyState { Pressed, Released };

struct GrabError {
    enum class Kind {
        // The desktop has no keys to give: `reason` is the whole message.
        NoDesktop,
        // This combination cannot be had: `reason` says why.
        Refused,
    };
    Kind kind;
    std::string reason;
};

// Every call, and every call of the listener, happens on the main thread. A combination
// held down is one press and one release, however long the desktop repeats it, and the state
// of the lock keys does not matter.
class GlobalKeyGrabs {
public:
    using GrabId = std::uint64_t;
    using Listener = std::function<void(GrabId, KeyState)>;

    virtual ~GlobalKeyGrabs() = default;

    virtual void set_listener(Listener listener) = 0;
    virtual std::expected<GrabId, GrabError> grab(KeyCombination const& combination) = 0;
    virtual void release(GrabId grab) = 0;
};

// The desktop's own: passive key grabs on the root window of the X display (display_name
// empty: $DISPLAY), over a connection of their own that is opened at the first grab and read
// by the main loop of the thread that makes it (its GLib main context).
std::unique_ptr<GlobalKeyGrabs> make_system_key_grabs(std::string display_name = {});

}

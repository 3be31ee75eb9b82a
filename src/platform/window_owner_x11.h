#pragma once

// Which window takes the keystrokes, which process owns it, and whether that process runs
// with the system's rights: what the paste asks before it types into a window.

#include "platform/input_services.h"

#include <X11/Xlib.h>

#include <expected>
#include <optional>
#include <string>

namespace tovi::platform {

// The window manager's _NET_ACTIVE_WINDOW; where no manager publishes one, the keyboard
// focus. None when neither names a window.
Window foreground_window(Display* display);

// The window's parent; None when the window has gone.
Window parent_of(Display* display, Window window);

// A window's process is the one the X server itself knows for the window's client
// (X-Resource client ids); only where the server cannot tell, the window's own _NET_WM_PID
// counts, and only when its WM_CLIENT_MACHINE is this host.
class WindowOwners {
public:
    explicit WindowOwners(Display* display);

    // None for a window that does not exist or whose process is not known.
    std::optional<DWORD> process_of(Window window) const;

private:
    Display* m_display;
    bool m_server_knows_clients { false };
};

// Opening a process for query means being able to read what the elevation test reads; the
// Win32 error code when that cannot be done.
std::expected<void, DWORD> check_process_readable(DWORD process_id);
// A process counts as elevated when its effective user id is 0.
std::expected<bool, DWORD> process_is_elevated(DWORD process_id);

// Win32-style code of an errno value: access errors are ERROR_ACCESS_DENIED, a process
// that is gone is ERROR_INVALID_PARAMETER (as OpenProcess answers for an unknown id), and
// anything else is kept apart from the Win32 range with the customer bit.
DWORD win32_error_from_errno(int error_number);

// Effective user id from the "Uid:" line of a /proc/<pid>/status text, or -1.
long effective_uid_from_status(std::string const& status_text);

}

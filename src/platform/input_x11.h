#pragma once

#include "platform/input_services.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace tovi::platform {

// The input services over one X connection: the foreground window is the window manager's
// _NET_ACTIVE_WINDOW (the focus window where no manager publishes one). Its process is the
// one the X server itself knows for the window's client (X-Resource client ids); only where
// the server cannot tell, the window's own _NET_WM_PID counts, and only when its
// WM_CLIENT_MACHINE is this host. Key state comes from XQueryKeymap, virtual keys map to
// keycodes through the current keymap (the V key is the key carrying "v" in any group),
// and every input record becomes one XTEST key event. A letter that no key types is sent on
// a borrowed spare key, which types it until the target has read the keys. A process counts
// as elevated when its effective user id is 0.
class X11InputServices final : public InputServices {
public:
    // display_name empty: $DISPLAY. The first connection of the process installs its error
    // handler through `run_on_main`.
    static std::unique_ptr<X11InputServices> open(MainThreadRunner const& run_on_main,
                                                  std::string const& display_name = {});
    ~X11InputServices() override;

    HWND GetForegroundWindow() override;
    DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id) override;
    DWORD GetCurrentProcessId() override;
    HANDLE GetCurrentProcess() override;
    HANDLE OpenProcess(DWORD desired_access, bool inherit_handle, DWORD process_id) override;
    bool OpenProcessToken(HANDLE process, DWORD desired_access, HANDLE* token) override;
    bool GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, void* information,
                             DWORD length, DWORD* return_length) override;
    bool CloseHandle(HANDLE handle) override;
    SHORT GetAsyncKeyState(int virtual_key) override;
    UINT MapVirtualKeyW(UINT code, UINT map_type) override;
    UINT SendInput(UINT count, INPUT const* inputs, int record_size) override;
    DWORD GetLastError() override;

private:
    explicit X11InputServices(void* display);
    unsigned long keysym_for(int virtual_key) const;
    unsigned keycode_for(int virtual_key);
    // The keymap as the server has it now (fetched again after each change it reports).
    void* current_keymap();

    void* m_display { nullptr };
    void* m_keymap { nullptr };
    int m_xkb_event_base { -1 };
    bool m_has_client_ids { false };
    struct OpenHandle {
        DWORD process_id;
        bool is_token;
    };
    std::map<HANDLE, OpenHandle> m_handles;
    HANDLE m_next_handle { 0x100 };
    DWORD m_last_error { 0 };
};

// Win32-style code of an errno value: access errors are ERROR_ACCESS_DENIED, a process
// that is gone is ERROR_INVALID_PARAMETER (as OpenProcess answers for an unknown id), and
// anything else is kept apart from the Win32 range with the customer bit.
DWORD win32_error_from_errno(int error_number);

// Effective user id from the "Uid:" line of a /proc/<pid>/status text, or -1.
long effective_uid_from_status(std::string const& status_text);

// How long a key bound to "v" only for a paste keeps that meaning after the keystrokes when
// the target cannot tell when it has read them: the target reads the keymap when it handles
// the keys, not when the server sends them.
inline constexpr std::chrono::milliseconds BORROWED_KEY_SETTLE { 300 };
// How long it keeps it at most for a target that can tell (it answers pings); a target that
// has not read the keys by then has not taken the paste.
inline constexpr std::chrono::milliseconds TARGET_ANSWER_WAIT { 2000 };

}

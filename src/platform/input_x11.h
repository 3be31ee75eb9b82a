#pragma once

#include "platform/input_services.h"

#include <map>
#include <memory>
#include <string>

namespace tovi::platform {

class KeyboardMap;
class WindowOwners;
class X11Connection;

// The input services over one X connection of the program's own: the foreground window and
// its owner come from window_owner_x11.h, key state from XQueryKeymap, virtual keys map to
// keycodes through the keyboard map of keyboard_map_x11.h, and the records are sent as in
// key_injection_x11.h.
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
    bool GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, void* information, DWORD length,
                             DWORD* return_length) override;
    bool CloseHandle(HANDLE handle) override;
    SHORT GetAsyncKeyState(int virtual_key) override;
    UINT MapVirtualKeyW(UINT code, UINT map_type) override;
    UINT SendInput(UINT count, INPUT const* inputs, int record_size) override;
    DWORD GetLastError() override;

private:
    explicit X11InputServices(std::unique_ptr<X11Connection> connection);

    // First, so that it is closed after everything that uses it.
    std::unique_ptr<X11Connection> m_connection;
    std::unique_ptr<WindowOwners> m_owners;
    std::unique_ptr<KeyboardMap> m_keyboard;
    struct OpenHandle {
        DWORD process_id;
        bool is_token;
    };
    std::map<HANDLE, OpenHandle> m_handles;
    HANDLE m_next_handle { 0x100 };
    DWORD m_last_error { 0 };
};

}

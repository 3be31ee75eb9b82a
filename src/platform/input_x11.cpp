#include "platform/input_x11.h"

#include "platform/key_injection_x11.h"
#include "platform/keyboard_map_x11.h"
#include "platform/window_owner_x11.h"
#include "platform/x11_connections.h"

#include <thread>
#include <unistd.h>

namespace tovi::platform {

namespace {

// GetCurrentProcess's pseudo handle, as Win32 spells it.
constexpr HANDLE CURRENT_PROCESS_HANDLE = -1;

}

void InputServices::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::unique_ptr<X11InputServices> X11InputServices::open(MainThreadRunner const& run_on_main,
                                                         std::string const& display_name)
{
    auto connection = X11Connection::open(run_on_main, display_name);
    if (!connection)
        return nullptr;
    return std::unique_ptr<X11InputServices>(new X11InputServices(std::move(connection)));
}

X11InputServices::X11InputServices(std::unique_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
    , m_owners(std::make_unique<WindowOwners>(m_connection->display()))
    , m_keyboard(std::make_unique<KeyboardMap>(m_connection->display()))
{
}

X11InputServices::~X11InputServices() = default;

HWND X11InputServices::GetForegroundWindow() { return static_cast<HWND>(foreground_window(m_connection->display())); }

DWORD X11InputServices::GetWindowThreadProcessId(HWND window, DWORD* process_id)
{
    auto const owner = m_owners->process_of(static_cast<Window>(window));
    if (process_id)
        *process_id = owner.value_or(0);
    return owner ? 1 : 0;
}

DWORD X11InputServices::GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

HANDLE X11InputServices::GetCurrentProcess() { return CURRENT_PROCESS_HANDLE; }

HANDLE X11InputServices::OpenProcess(DWORD, bool, DWORD process_id)
{
    if (auto readable = check_process_readable(process_id); !readable) {
        m_last_error = readable.error();
        return 0;
    }
    HANDLE handle = m_next_handle++;
    m_handles[handle] = { process_id, false };
    return handle;
}

bool X11InputServices::OpenProcessToken(HANDLE process, DWORD, HANDLE* token)
{
    DWORD process_id;
    if (process == CURRENT_PROCESS_HANDLE) {
        process_id = GetCurrentProcessId();
    } else {
        auto found = m_handles.find(process);
        if (found == m_handles.end() || found->second.is_token) {
            m_last_error = ERROR_INVALID_HANDLE;
            return false;
        }
        process_id = found->second.process_id;
    }
    HANDLE handle = m_next_handle++;
    m_handles[handle] = { process_id, true };
    *token = handle;
    return true;
}

bool X11InputServices::GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, void* information,
                                           DWORD length, DWORD* return_length)
{
    auto found = m_handles.find(token);
    if (found == m_handles.end() || !found->second.is_token) {
        m_last_error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (information_class != TokenElevation || length < sizeof(TOKEN_ELEVATION) || !information) {
        m_last_error = ERROR_INVALID_PARAMETER;
        return false;
    }
    auto const elevated = process_is_elevated(found->second.process_id);
    if (!elevated) {
        m_last_error = elevated.error();
        return false;
    }
    static_cast<TOKEN_ELEVATION*>(information)->TokenIsElevated = *elevated ? 1 : 0;
    if (return_length)
        *return_length = sizeof(TOKEN_ELEVATION);
    return true;
}

bool X11InputServices::CloseHandle(HANDLE handle)
{
    if (handle == CURRENT_PROCESS_HANDLE)
        return true;
    if (m_handles.erase(handle) == 0) {
        m_last_error = ERROR_INVALID_HANDLE;
        return false;
    }
    return true;
}

SHORT X11InputServices::GetAsyncKeyState(int virtual_key)
{
    auto keycode = m_keyboard->keycode_for(virtual_key);
    if (keycode == 0)
        return 0;
    char keys[32] = {};
    XQueryKeymap(m_connection->display(), keys);
    bool down = (keys[keycode / 8] >> (keycode % 8)) & 1;
    return down ? static_cast<SHORT>(0x8000) : 0;
}

UINT X11InputServices::MapVirtualKeyW(UINT code, UINT map_type)
{
    if (map_type != MAPVK_VK_TO_VSC)
        return 0;
    // The X keycode plays the part of the scan code.
    return m_keyboard->keycode_for(static_cast<int>(code));
}

UINT X11InputServices::SendInput(UINT count, INPUT const* inputs, int record_size)
{
    if (record_size != static_cast<int>(sizeof(INPUT)) || !inputs) {
        m_last_error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    return send_key_records(m_connection->display(), *m_keyboard, count, inputs, m_last_error);
}

DWORD X11InputServices::GetLastError() { return m_last_error; }

}

#pragma once

// The keyboard-injection and foreground-window services of the paste, shaped after the
// Win32 calls it was designed around so that the decisions built on them read the same on
// every system. Names, argument meanings, error codes and record layouts are Win32's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tovi::platform {

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;
using SHORT = std::int16_t;
using ULONG_PTR = std::uintptr_t;
using HWND = std::uintptr_t; // 0 is no window
using HANDLE = std::intptr_t; // 0 is no handle

inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_RETRY = 1237;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr UINT MAPVK_VK_TO_VSC = 0;
inline constexpr DWORD INPUT_KEYBOARD = 1;
inline constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
inline constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
inline constexpr DWORD KEYEVENTF_SCANCODE = 0x0008;

enum TOKEN_INFORMATION_CLASS { TokenElevation = 20 };
struct TOKEN_ELEVATION {
    DWORD TokenIsElevated;
};

inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_V = 0x56;

struct KEYBDINPUT {
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

struct INPUT {
    DWORD type;
    union {
        KEYBDINPUT ki;
        // The mouse record is the largest member; keeps the record at its system size.
        std::uint8_t reserved[32];
    };
};
static_assert(sizeof(INPUT) == 40, "one input record is 40 bytes on x86-64");

// Process handles come from OpenProcess or GetCurrentProcess; token handles from
// OpenProcessToken. Failed calls set the thread's last error.
class InputServices {
public:
    virtual ~InputServices() = default;

    virtual HWND GetForegroundWindow() = 0;
    // Returns the thread id (0 when the window is not valid) and stores the owning process.
    virtual DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id) = 0;
    virtual DWORD GetCurrentProcessId() = 0;
    // A pseudo handle that needs no closing.
    virtual HANDLE GetCurrentProcess() = 0;
    virtual HANDLE OpenProcess(DWORD desired_access, bool inherit_handle, DWORD process_id) = 0;
    virtual bool OpenProcessToken(HANDLE process, DWORD desired_access, HANDLE* token) = 0;
    virtual bool GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, void* information,
                                     DWORD length, DWORD* return_length) = 0;
    virtual bool CloseHandle(HANDLE handle) = 0;
    // Negative (most significant bit set) while the key is down.
    virtual SHORT GetAsyncKeyState(int virtual_key) = 0;
    virtual UINT MapVirtualKeyW(UINT code, UINT map_type) = 0;
    // Returns how many records were injected.
    virtual UINT SendInput(UINT count, INPUT const* inputs, int record_size) = 0;
    virtual DWORD GetLastError() = 0;

    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
    virtual void Sleep(std::chrono::milliseconds duration);
};

// Where a paste gets its input services: it takes them for itself and gives them back when it
// is done, so that a source may keep them for the next paste.
class InputServicesSource {
public:
    virtual ~InputServicesSource() = default;
    // Null when the desktop cannot be reached.
    virtual std::unique_ptr<InputServices> take() = 0;
    virtual void give_back(std::unique_ptr<InputServices> input) = 0;
};

// Runs a job on the thread that owns the desktop's event loop and returns once it has run.
using MainThreadRunner = std::function<void(std::function<void()> const&)>;

// The desktop's source (X11 here). Opening a connection costs more than the whole paste, so
// each one given back is kept for a later paste; two pastes at once simply use two.
std::shared_ptr<InputServicesSource> make_system_input_source(MainThreadRunner run_on_main);

}

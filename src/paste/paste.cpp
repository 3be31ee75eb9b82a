/*
 * Sends Ctrl+V to the foreground application through the input services it is given. The target is
 * checked first, then the modifiers of the shortcut get time to go up, and the ones still held are
 * worked into a single batch of key records. Refusals come back as fixed strings from the header,
 * which callers can compare. No state is kept between calls.
 */
#include "paste/paste.h"

#include "framework/log.h"

#include <algorithm>

namespace tovi {

using namespace platform;

ElevationResult is_process_elevated(InputServices& input, HANDLE process)
{
    // The token is closed on both paths once it has been opened; the process handle stays the
    // caller's to close.
    HANDLE token = 0;
    if (!input.OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::unexpected(input.GetLastError());
    TOKEN_ELEVATION elevation {};
    DWORD returned = 0;
    if (!input.GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &returned)) {
        // Read before CloseHandle, so that the close cannot replace the code.
        auto error = input.GetLastError();
        input.CloseHandle(token);
        return std::unexpected(error);
    }
    input.CloseHandle(token);
    return elevation.TokenIsElevated != 0;
}

std::vector<int> held_modifier_keys(InputServices& input, std::array<int, 8> const& keys)
{
    std::vector<int> held;
    for (int key : keys) {
        // The top bit of the key state means "down now" and makes the value negative. A key that
        // was merely pressed earlier can give 1, which is not counted.
        if (input.GetAsyncKeyState(key) < 0)
            held.push_back(key);
    }
    return held;
}

namespace {

INPUT key_record(InputServices& input, int virtual_key, DWORD flags)
{
    INPUT record {};
    record.type = INPUT_KEYBOARD;
    record.ki.wVk = static_cast<WORD>(virtual_key);
    // The scan code is filled in beside the virtual key for targets that read scan codes.
    record.ki.wScan = static_cast<WORD>(input.MapVirtualKeyW(static_cast<UINT>(virtual_key), MAPVK_VK_TO_VSC));
    record.ki.dwFlags = flags;
    record.ki.time = 0;
    record.ki.dwExtraInfo = 0;
    return record;
}

bool is_extended_key(int virtual_key)
{
    // These keys share a scan code with another key and are told apart by the extended flag, for
    // example right Ctrl from left Ctrl.
    return virtual_key == VK_RCONTROL || virtual_key == VK_RMENU || virtual_key == VK_LWIN || virtual_key == VK_RWIN;
}

// Refuses targets that must not or cannot receive the keystrokes.
std::expected<void, std::string> check_paste_target(InputServices& input)
{
    HWND window = input.GetForegroundWindow();
    // With no foreground window, or no process id for it, there is nothing to examine and the
    // paste goes ahead.
    if (!window)
        return {};
    DWORD process_id = 0;
    input.GetWindowThreadProcessId(window, &process_id);
    if (process_id == 0)
        return {};
    if (process_id == input.GetCurrentProcessId())
        return std::unexpected(std::string(PASTE_TARGET_IS_TOVI));

    // An elevated program may send to anything; a failed self-test is treated like "not
    // elevated", so the target is examined.
    auto self = is_process_elevated(input, input.GetCurrentProcess());
    if (self && *self)
        return {};

    HANDLE target = input.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, process_id);
    if (!target) {
        // Only a denied open counts as blocked. Other failures, such as a process that has just
        // ended, let the paste proceed.
        if (input.GetLastError() == ERROR_ACCESS_DENIED)
            return std::unexpected(std::string(PASTE_BLOCKED));
        return {};
    }
    auto elevated = is_process_elevated(input, target);
    input.CloseHandle(target);
    // A token that may not be read is treated like an elevated one.
    if ((elevated && *elevated) || (!elevated && elevated.error() == ERROR_ACCESS_DENIED))
        return std::unexpected(std::string(PASTE_BLOCKED));
    return {};
}

// Waits for the dictation shortcut's modifiers to go up; those still down at the deadline
// are released by the keystrokes themselves.
std::vector<int> wait_for_modifiers(InputServices& input)
{
    auto deadline = input.now() + MODIFIER_WAIT;
    while (true) {
        // The keys are read before the clock is tested, so the returned list is always a fresh
        // reading, even at the deadline.
        auto held = held_modifier_keys(input, MODIFIER_KEYS);
        if (held.empty() || input.now() >= deadline)
            return held;
        input.Sleep(MODIFIER_POLL);
    }
}

}

std::vector<INPUT> build_paste_inputs(InputServices& input, std::vector<int> const& held)
{
    std::vector<INPUT> records;
    // Left Ctrl goes down first, so releasing a held modifier never leaves the target
    // without Ctrl; a held left Ctrl is released by the last record.
    records.push_back(key_record(input, VK_LCONTROL, 0));
    // With left Shift and right Ctrl held the batch has six records: Ctrl down, Shift up, right
    // Ctrl up, V down, V up, Ctrl up. With nothing held it has four.
    for (int key : MODIFIER_KEYS) {
        if (key == VK_LCONTROL || std::find(held.begin(), held.end(), key) == held.end())
            continue;
        records.push_back(key_record(input, key, is_extended_key(key) ? KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY : KEYEVENTF_KEYUP));
    }
    records.push_back(key_record(input, VK_V, 0));
    records.push_back(key_record(input, VK_V, KEYEVENTF_KEYUP));
    records.push_back(key_record(input, VK_LCONTROL, KEYEVENTF_KEYUP));
    return records;
}

std::expected<void, std::string> send_paste_shortcut(InputServices& input)
{
    // Checked before the wait, so a refused paste returns without the delay.
    if (auto target = check_paste_target(input); !target)
        return target;
    auto held = wait_for_modifiers(input);
    auto records = build_paste_inputs(input, held);
    auto count = static_cast<UINT>(records.size());
    UINT inserted = input.SendInput(count, records.data(), static_cast<int>(sizeof(INPUT)));
    // A partly inserted batch is a failure too. The error code is fetched before logging, which
    // might change it.
    if (inserted != count) {
        auto error = input.GetLastError();
        framework::log_warn(PASTE_LOG_TARGET, "[paste] SendInput inserted {}/{} events (error {})", inserted, count, error);
        return std::unexpected(std::string(PASTE_BLOCKED));
    }
    return {};
}

}

/*
 * Simulates the desktop's input calls so that paste code can run in tests without real windows,
 * keys or waiting. A test fills the public fields, the code under test makes its calls, and the
 * test then reads back the call log, the sent records and the number of open handles. Handles are
 * plain numbers that carry the process id, so a later call finds its scripted process from the
 * handle alone. The source class wraps a factory that supplies such services to a paste.
 */
#pragma once

#include "platform/input_services.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovi::test {

// Input services of a scripted desktop: a fake clock that Sleep advances, keys that go up
// at given moments, processes with an elevation answer or a failure code, and a log of the
// calls so tests can check what was asked and in which order.
class InputDouble : public platform::InputServices {
public:
    using DWORD = platform::DWORD;
    using HANDLE = platform::HANDLE;

    struct Process {
        std::optional<DWORD> open_error;  // OpenProcess fails with this code
        std::optional<DWORD> token_error; // OpenProcessToken fails with this code
        std::optional<DWORD> query_error; // GetTokenInformation fails with this code
        bool elevated { false };
    };

    platform::HWND foreground { 0 };
    std::map<platform::HWND, DWORD> window_owner;
    DWORD self_pid { 100 };
    std::map<DWORD, Process> processes { { 100, {} } };
    // Key -> moment (since start) at which it goes up; absent keys are up.
    std::map<int, std::chrono::milliseconds> held_until;
    // When set, at most this many records count as inserted, and SendInput also stores send_error
    // as the last error, even if the limit is not reached.
    std::optional<platform::UINT> insert_limit;
    DWORD send_error { 0 };

    std::chrono::milliseconds elapsed { 0 };
    std::vector<std::string> calls;
    std::vector<platform::INPUT> sent;
    std::optional<std::chrono::milliseconds> sent_at;
    int open_handles { 0 };

    platform::HWND GetForegroundWindow() override
    {
        calls.push_back("GetForegroundWindow");
        return foreground;
    }
    DWORD GetWindowThreadProcessId(platform::HWND window, DWORD* process_id) override
    {
        calls.push_back("GetWindowThreadProcessId");
        // An unknown window yields 0 for both the process and the thread; a known one gets a fixed
        // non-zero thread id.
        auto found = window_owner.find(window);
        *process_id = found == window_owner.end() ? 0 : found->second;
        return found == window_owner.end() ? 0 : 7;
    }
    DWORD GetCurrentProcessId() override { return self_pid; }
    HANDLE GetCurrentProcess() override { return -1; }
    HANDLE OpenProcess(DWORD, bool, DWORD process_id) override
    {
        calls.push_back("OpenProcess " + std::to_string(process_id));
        // Indexing adds a default record for an id that was not set up, so such a process opens
        // and is not elevated.
        auto& process = processes[process_id];
        if (process.open_error) {
            m_last_error = *process.open_error;
            return 0;
        }
        ++open_handles;
        // Multiples of 16 leave room to mark tokens: process 200 gets handle 3200 and token 3201,
        // and dividing either by 16 gives 200 again.
        return static_cast<HANDLE>(process_id) * 16;
    }
    bool OpenProcessToken(HANDLE process, DWORD, HANDLE* token) override
    {
        // The -1 from GetCurrentProcess encodes no id, so it is mapped to self_pid before any
        // division.
        DWORD pid = process == -1 ? self_pid : static_cast<DWORD>(process / 16);
        calls.push_back("OpenProcessToken " + std::to_string(pid));
        auto& record = processes[pid];
        if (record.token_error) {
            m_last_error = *record.token_error;
            return false;
        }
        ++open_handles;
        *token = static_cast<HANDLE>(pid) * 16 + 1;
        return true;
    }
    bool GetTokenInformation(HANDLE token, platform::TOKEN_INFORMATION_CLASS, void* information, DWORD length,
                             DWORD* returned) override
    {
        auto pid = static_cast<DWORD>(token / 16);
        auto& record = processes[pid];
        // A length other than 4 fails too, with ERROR_INVALID_PARAMETER unless the record scripts
        // a code. This call is not logged.
        if (record.query_error || length != 4) {
            m_last_error = record.query_error.value_or(platform::ERROR_INVALID_PARAMETER);
            return false;
        }
        static_cast<platform::TOKEN_ELEVATION*>(information)->TokenIsElevated = record.elevated ? 1 : 0;
        *returned = 4;
        return true;
    }
    bool CloseHandle(HANDLE) override
    {
        --open_handles;
        return true;
    }
    platform::SHORT GetAsyncKeyState(int key) override
    {
        auto found = held_until.find(key);
        // The comparison is strict: a key held until 600 ms is already up when elapsed is 600.
        bool down = found != held_until.end() && elapsed < found->second;
        return down ? static_cast<platform::SHORT>(0x8000) : 0;
    }
    platform::UINT MapVirtualKeyW(platform::UINT code, platform::UINT) override { return code + 1000; }
    platform::UINT SendInput(platform::UINT count, platform::INPUT const* inputs, int size) override
    {
        calls.push_back("SendInput " + std::to_string(count) + " " + std::to_string(size));
        // Replaces the records of an earlier call, and keeps all of them even when insert_limit
        // makes the result smaller.
        sent.assign(inputs, inputs + count);
        sent_at = elapsed;
        if (insert_limit) {
            m_last_error = send_error;
            return std::min(*insert_limit, count);
        }
        return count;
    }
    DWORD GetLastError() override { return m_last_error; }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point {} + elapsed; }
    void Sleep(std::chrono::milliseconds duration) override { elapsed += duration; }

private:
    DWORD m_last_error { 0 };
};

// Hands each paste what `make` gives (a fresh double, say) and forgets what comes back.
class InputDoubleSource : public platform::InputServicesSource {
public:
    explicit InputDoubleSource(std::function<std::unique_ptr<platform::InputServices>()> make)
        : m_make(std::move(make))
    {
    }
    std::unique_ptr<platform::InputServices> take() override { return m_make(); }
    void give_back(std::unique_ptr<platform::InputServices>) override { }

private:
    std::function<std::unique_ptr<platform::InputServices>()> m_make;
};

}

/*
 * Gives tests an application whose effects can be read back and whose window failures can be
 * scripted. Window changes go through change(), which logs the request, looks for a scripted error
 * and then alters the window's record; events, callbacks, reloads and exit codes are stored as
 * they come. One mutex guards these records, as calls may come from several threads. The
 * constructor points the process's environment at a TempDir owned by the object, so create the
 * application before anything looks up a folder.
 */
#pragma once

#include "framework/app.h"
#include "test_support/calling_thread.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace tovi::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("tovi-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // Declaring this also suppresses the implicit move constructor: a second object built from the
    // first would remove the folder while it is still in use.
    TempDir(TempDir const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// An application without windows on screen: window requests are recorded, events are
// collected, and the data and resource folders live in a temporary folder of its own. Jobs
// for the main thread run at once, on the thread that hands them over.
class FakeApp : public framework::AppHandle {
public:
    struct WindowRecord {
        bool visible { false };
        bool minimized { false };
        bool focused { false };
        std::optional<framework::LogicalPosition> position;
    };

    FakeApp()
        : m_paths("com.orvane.tovi")
    {
        // m_paths is already constructed when this body runs, so the variables count only for
        // lookups made from here on. They belong to the whole process and replace values already
        // there: with two applications alive, the one made last decides the folders.
        setenv("XDG_DATA_HOME", (m_root.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root.path() / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_root.path() / "cache").c_str(), 1);
        setenv("TOVI_RESOURCE_DIR", resource_dir().c_str(), 1);
        std::filesystem::create_directories(resource_dir());
        // The braces set the first member, visible, so main starts shown and record-button starts
        // hidden. Other labels are unknown until a test adds them.
        windows["main"] = WindowRecord { true };
        windows["record-button"] = WindowRecord {};
    }

    std::filesystem::path root() const { return m_root.path(); }
    std::filesystem::path resource_dir() const { return m_root.path() / "resources-root"; }
    // Has to end in the same name that m_paths is constructed with, or tests would look beside the
    // folder the program uses.
    std::filesystem::path data_dir() const { return m_root.path() / "data" / "com.orvane.tovi"; }

    bool has_window(std::string_view label) override
    {
        // The mutex is not recursive: a test that holds it while reading the records must release
        // it before calling a method that locks.
        std::lock_guard lock(mutex);
        return windows.contains(std::string(label));
    }
    framework::VoidResult show_window(std::string_view label) override
    {
        return change(label, "show", [](WindowRecord& window) { window.visible = true; });
    }
    framework::VoidResult hide_window(std::string_view label) override
    {
        return change(label, "hide", [](WindowRecord& window) { window.visible = false; });
    }
    framework::VoidResult unminimize_window(std::string_view label) override
    {
        return change(label, "unminimize", [](WindowRecord& window) { window.minimized = false; });
    }
    framework::VoidResult focus_window(std::string_view label) override
    {
        return change(label, "focus", [](WindowRecord& window) { window.focused = true; });
    }
    framework::VoidResult set_window_position(std::string_view label, framework::LogicalPosition position) override
    {
        return change(label, "set_position", [&](WindowRecord& window) { window.position = position; });
    }
    framework::VoidResult set_window_icon(std::string_view label, framework::RgbaImage const&) override
    {
        return change(label, "set_icon", [](WindowRecord&) {});
    }
    std::expected<std::optional<framework::MonitorInfo>, std::string> primary_monitor() override { return monitor; }

    void emit(std::string_view event, nlohmann::ordered_json const& payload) override
    {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(event), payload);
    }
    void send_to_callback(std::string_view window_label, std::uint64_t callback_id,
                          nlohmann::ordered_json const& payload) override
    {
        std::lock_guard lock(mutex);
        callbacks.push_back({ std::string(window_label), callback_id, payload });
    }
    void reload_stopped_pages() override
    {
        std::lock_guard lock(mutex);
        ++reloads_asked;
    }
    void request_exit(int code) override
    {
        std::lock_guard lock(mutex);
        exit_code = code;
    }
    framework::MainThread& main_thread() override { return m_main_thread; }
    framework::PathResolver const& paths() const override { return m_paths; }
    framework::ManagedState& state() override { return m_state; }
    framework::ApplicationContext const& context() const override { return app_context; }

    struct Callback {
        std::string window;
        std::uint64_t id;
        nlohmann::ordered_json payload;
    };

    std::mutex mutex;
    std::map<std::string, WindowRecord> windows;
    std::vector<std::string> operations;        // "label:operation" in order
    std::map<std::string, std::string> failing; // "label:operation" -> error text
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
    std::vector<Callback> callbacks;
    std::optional<framework::MonitorInfo> monitor { framework::MonitorInfo { 1920, 1080, 1.0 } };
    std::optional<int> exit_code;
    int reloads_asked { 0 };
    framework::ApplicationContext app_context;

private:
    template<typename F>
    framework::VoidResult change(std::string_view label, std::string_view operation, F&& apply)
    {
        std::lock_guard lock(mutex);
        auto found = windows.find(std::string(label));
        // An unknown label fails before anything is logged, so operations holds requests for known
        // windows only.
        if (found == windows.end())
            return std::unexpected(std::string("window not found"));
        auto key = std::string(label) + ":" + std::string(operation);
        // Logged ahead of the failure lookup, so a refused request shows up too. With
        // failing["main:show"] set to "no", show_window("main") appends main:show, returns the
        // error no and leaves visible as it was.
        operations.push_back(key);
        if (auto failure = failing.find(key); failure != failing.end())
            return std::unexpected(failure->second);
        apply(found->second);
        return {};
    }

    // Declared before the other private members so that it is destroyed after them: whatever
    // m_state still owns goes while the folder exists.
    TempDir m_root;
    CallingThread m_main_thread;
    framework::PathResolver m_paths;
    framework::ManagedState m_state;
};

}

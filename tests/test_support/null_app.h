/*
 * Satisfies the application interface with as little as possible: window changes fail through
 * missing(), events, callbacks, reloads and exit requests are dropped, while paths and state are
 * real objects. It sets no environment variables, so whoever starts the process decides the
 * folders.
 */
#pragma once

#include "framework/app.h"
#include "test_support/calling_thread.h"

namespace tovi::test {

// An application with no windows whose folders come from the environment as they are
// (for child processes that a test starts with its own XDG folders). Its main thread is
// the one given, or else every thread.
class NullApp : public framework::AppHandle {
public:
    // A thread passed in is borrowed, not owned, and must outlive this object; with null, jobs run
    // at once on the thread that hands them over.
    explicit NullApp(framework::MainThread* main_thread = nullptr)
        : m_main_thread(main_thread ? *main_thread : m_calling_thread)
        , m_paths("com.orvane.tovi")
    {
    }
    bool has_window(std::string_view) override { return false; }
    framework::VoidResult show_window(std::string_view) override { return missing(); }
    framework::VoidResult hide_window(std::string_view) override { return missing(); }
    framework::VoidResult unminimize_window(std::string_view) override { return missing(); }
    framework::VoidResult focus_window(std::string_view) override { return missing(); }
    framework::VoidResult set_window_position(std::string_view, framework::LogicalPosition) override { return missing(); }
    framework::VoidResult set_window_icon(std::string_view, framework::RgbaImage const&) override { return missing(); }
    std::expected<std::optional<framework::MonitorInfo>, std::string> primary_monitor() override
    {
        // No monitor is a success with an empty value, unlike the window methods, which return an
        // error.
        return std::optional<framework::MonitorInfo> {};
    }
    void emit(std::string_view, nlohmann::ordered_json const&) override { }
    void send_to_callback(std::string_view, std::uint64_t, nlohmann::ordered_json const&) override { }
    void reload_stopped_pages() override { }
    void request_exit(int) override { }
    framework::MainThread& main_thread() override { return m_main_thread; }
    framework::PathResolver const& paths() const override { return m_paths; }
    framework::ManagedState& state() override { return m_state; }
    framework::ApplicationContext const& context() const override { return app_context; }

    framework::ApplicationContext app_context;

private:
    static framework::VoidResult missing() { return std::unexpected(std::string("window not found")); }
    // Has to stand before m_main_thread: members are constructed in this order, and the reference
    // may bind to this one.
    CallingThread m_calling_thread;
    framework::MainThread& m_main_thread;
    framework::PathResolver m_paths;
    framework::ManagedState m_state;
};

}

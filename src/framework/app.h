#pragma once

#include "framework/context.h"
#include "framework/image.h"
#include "framework/main_thread.h"
#include "framework/paths.h"

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace tovi::framework {

struct LogicalPosition {
    double x { 0 };
    double y { 0 };
};

struct MonitorInfo {
    std::uint32_t width { 0 };  // physical pixels
    std::uint32_t height { 0 }; // physical pixels
    double scale_factor { 1.0 };
};

// Records that commands take as `state`, registered once with manage().
class ManagedState {
public:
    template<typename T>
    void manage(std::shared_ptr<T> value)
    {
        std::lock_guard lock(m_mutex);
        m_values[std::type_index(typeid(T))] = std::move(value);
    }

    template<typename T>
    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_values.find(std::type_index(typeid(T)));
        if (found == m_values.end())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(found->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::any> m_values;
};

using VoidResult = std::expected<void, std::string>;

// The application as commands, plugins and the start-up hook see it. Window requests are
// carried out on the main thread while the caller waits; a label without a window is
// reported by has_window() and each request then fails with "window not found". Anything
// else that must run on the main thread (the tray, dialogs, the clipboard) goes there
// through main_thread().
class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual bool has_window(std::string_view label) = 0;
    virtual VoidResult show_window(std::string_view label) = 0;
    virtual VoidResult hide_window(std::string_view label) = 0;
    virtual VoidResult unminimize_window(std::string_view label) = 0;
    virtual VoidResult focus_window(std::string_view label) = 0;
    virtual VoidResult set_window_position(std::string_view label, LogicalPosition position) = 0;
    virtual VoidResult set_window_icon(std::string_view label, RgbaImage const& icon) = 0;
    virtual std::expected<std::optional<MonitorInfo>, std::string> primary_monitor() = 0;

    // Broadcast to every window's listeners of `event`.
    virtual void emit(std::string_view event, nlohmann::ordered_json const& payload) = 0;
    // Deliver `payload` to the page callback `callback_id` of one window (plugin channels:
    // shortcut events, download progress): at once when called on the main thread, in the
    // order sent from any other.
    virtual void send_to_callback(std::string_view window_label, std::uint64_t callback_id,
                                  nlohmann::ordered_json const& payload) = 0;

    // The user acted (pressed a global shortcut): pages that were left unloaded because
    // their web processes kept dying are loaded again. Any thread.
    virtual void reload_stopped_pages() = 0;

    // Asks the event loop to end; the process exits with `code`.
    virtual void request_exit(int code) = 0;

    // The thread that runs the event loop, handed to the application when it was made.
    virtual MainThread& main_thread() = 0;

    virtual PathResolver const& paths() const = 0;
    virtual ManagedState& state() = 0;
    virtual ApplicationContext const& context() const = 0;
};

}

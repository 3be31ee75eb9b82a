#pragma once

#include "framework/dialog.h"
#include "framework/image.h"
#include "platform/audio_capture.h"
#include "platform/input_services.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::framework {

struct WindowDefinition {
    std::string label;
    std::string url;
    std::string title;
    double width { 800 };
    double height { 600 };
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool visible { true };
    bool resizable { true };
    bool transparent { false };
    bool decorations { true };
    bool always_on_top { false };
    bool skip_taskbar { false };
    bool shadow { true };
    bool focus { true };
    // Whether the window may take the keyboard focus and become the active window at all.
    bool focusable { true };
    bool maximizable { true };
    bool minimizable { true };
    bool closable { true };
};

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// One embedded file: the request path and its brotli-compressed bytes.
struct EmbeddedAsset {
    std::string_view key;
    std::string_view content_type;
    unsigned char const* compressed;
    std::size_t compressed_size;
    std::size_t size;
};

struct EmbeddedAssets {
    std::vector<EmbeddedAsset> assets;
    std::vector<std::string> global_script_hashes;
    std::map<std::string, std::vector<std::string>> page_hashes;
};

// A scope entry of the permission grant: allowed and denied patterns of one kind.
struct Scope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionGrant {
    // "plugin:NAME|COMMAND" keys that the windows below may call.
    std::vector<std::string> commands;
    std::vector<std::string> window_patterns;
    Scope shell_open_urls;
    Scope fs_paths;
    // Paths that the fs scope lets pages read but never write, and that no store is named
    // after: the program's own files.
    std::vector<std::string> fs_write_deny;
    // A development build's server, whose pages count as the application's own; never set
    // in a released build.
    std::optional<std::string> dev_origin;
};

struct AppConfiguration {
    std::string identifier;
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::vector<WindowDefinition> windows;
    std::string content_security_policy;
    nlohmann::ordered_json plugins;
    PermissionGrant grant;
    // Set in a development build only: the windows load their pages from this server
    // instead of the embedded assets, and every web view enforces the development policy on
    // them (the server sends none of its own).
    std::optional<std::string> dev_url;
    std::string dev_content_security_policy;
};

class AppHandle;
class TrayIcon;
struct TrayIconOptions;

// Builds the notification-area icon (framework/tray.h).
using TrayIconBuilder = std::function<std::expected<std::unique_ptr<TrayIcon>, std::string>(AppHandle&, TrayIconOptions)>;

// The operating-system services that the application's modules use, handed in with the
// context: the desktop's by the program's entry, doubles by the tests. A service left empty
// is one this build does not have.
struct SystemServices {
    std::shared_ptr<platform::AudioHost> audio_host;
    // The paste's keyboard and foreground-window services.
    std::shared_ptr<platform::InputServicesSource> input_services;
    TrayIconBuilder tray_builder;
    SaveDialogFunction save_dialog;
};

struct ApplicationContext {
    AppConfiguration config;
    EmbeddedAssets assets;
    std::optional<RgbaImage> default_window_icon;
    PackageInfo package_info;
    SystemServices services;
};

}

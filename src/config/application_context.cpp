/*
 * Assembles the description of the program that the framework is started with: identity, windows,
 * page policy, plugin settings, permissions and icon. build_application_context is the outermost
 * step; it calls app_configuration, which gathers the results of the smaller builders above it.
 * The parts are tied together by plain strings: window labels recur in the permission grant, and
 * the development page policy is the regular one with text appended.
 */
#include "config/application_context.h"

#include "audio/recorder_folder.h"
#include "config/dev_server.h"
#include "config/embedded_icon.h"
#include "config/update_source.h"
#include "database/database.h"
#include "framework/log.h"
#include "framework/web_data.h"
#include "settings/settings.h"

#include <fmt/format.h>
#include <initializer_list>
#include <utility>

#ifndef TOVI_UPDATE_HOST
// A build may define this macro itself. The value must be a bare host name in a string literal,
// because content_security_policy puts the https scheme before it.
#    define TOVI_UPDATE_HOST "updates.tovi.invalid"
#endif
#ifndef TOVI_CODE_HOST
#    define TOVI_CODE_HOST "api.code-hosting.invalid"
#endif

namespace tovi::config {

namespace {

using framework::WindowDefinition;

WindowDefinition main_window()
{
    WindowDefinition window;
    window.label = "main";
    window.url = "index.html";
    window.title = std::string(PRODUCT_NAME);
    window.width = 900;
    window.height = 600;
    window.min_width = 550;
    window.min_height = 420;
    return window;
}

WindowDefinition record_button_window()
{
    WindowDefinition window;
    window.label = "record-button";
    window.url = "/record-button";
    window.title = "";
    window.width = 100;
    window.height = 100;
    window.visible = false;
    window.resizable = false;
    window.transparent = true;
    window.decorations = false;
    window.always_on_top = true;
    window.skip_taskbar = true;
    window.shadow = false;
    // The floating button dictates into the window the user is in, so a click on it must
    // leave that window active: the paste goes to the active window.
    window.focusable = false;
    return window;
}

std::string content_security_policy()
{
    // Inline styles are allowed, inline scripts are not. connect-src replaces default-src for
    // connections and does not list 'self', so a page may connect just to the sources named there.
    // It has to stay last and without a closing semicolon, because the development policy appends
    // further sources to it.
    return fmt::format("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                       "img-src 'self' asset: http://asset.localhost blob: data:; "
                       "connect-src ipc: http://ipc.localhost https://{} https://{}",
                       TOVI_UPDATE_HOST, TOVI_CODE_HOST);
}

// Granted commands by plugin; every key is "plugin:" + plugin + "|" + command.

struct GrantedPlugin {
    std::string_view plugin;
    std::string_view commands; // separated by blanks
};

// Adjacent literals join without a separator, so a line continued on the next must end in a blank,
// or two commands fuse into one wrong key. Names are set apart by a single blank, since two in a
// row would yield an empty command.
constexpr GrantedPlugin GRANTED[] = {
    { "app",
      "bundle_type identifier name register_listener remove_listener "
      "supports_multiple_windows version framework_version" },
    { "clipboard-manager", "write_text" },
    { "dialog", "message open save" },
    { "event", "emit emit_to listen unlisten" },
    { "fs",
      "exists mkdir read_dir read_file read_text_file read_text_file_lines "
      "read_text_file_lines_next" },
    { "global-shortcut", "is_registered register unregister_all" },
    { "image", "from_bytes from_path new rgba size" },
    { "log", "log" },
    { "menu",
      "append create_default get insert is_checked is_enabled items new popup prepend "
      "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
      "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled "
      "set_icon set_text text" },
    { "notification",
      "batch cancel check_permissions create_channel delete_channel get_active "
      "get_pending is_permission_granted list_channels notify permission_state "
      "register_action_types register_listener remove_active remove_listener "
      "request_permission show" },
    { "os", "arch exe_extension family locale os_type platform version" },
    { "path", "basename dirname extname is_absolute join normalize resolve resolve_directory" },
    { "process", "exit restart" },
    { "resources", "close" },
    { "shell", "open" },
    { "store",
      "clear delete entries get get_store has keys length load reload reset save set "
      "values" },
    { "tray",
      "get_by_id new remove_by_id set_icon set_icon_as_template "
      "set_icon_with_as_template set_menu set_show_menu_on_left_click "
      "set_temp_dir_path set_title set_tooltip set_visible" },
    { "updater", "check download download_and_install install" },
    { "webview", "get_all_webviews internal_toggle_devtools webview_position webview_size" },
    { "window",
      "activity_name available_monitors current_monitor cursor_position "
      "get_all_windows inner_position inner_size internal_toggle_maximize "
      "is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
      "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
      "monitor_from_point outer_position outer_size primary_monitor scale_factor "
      "scene_identifier set_size start_dragging theme title" },
};

std::vector<std::string> granted_commands()
{
    std::vector<std::string> keys;
    for (auto const& [plugin, commands] : GRANTED) {
        std::size_t start = 0;
        while (start < commands.size()) {
            // For "message open save" of dialog, start 0 and end 7 give plugin:dialog|message,
            // then 8 and 12 give open. From 13 no blank is left, so end becomes the size, 17, and
            // gives save; start is then 18 and the loop ends.
            auto end = commands.find(' ', start);
            if (end == std::string_view::npos)
                end = commands.size();
            keys.push_back(fmt::format("plugin:{}|{}", plugin, commands.substr(start, end - start)));
            start = end + 1;
        }
    }
    return keys;
}

}

// The same policy for the development server's pages, whose live reloading also speaks to the
// server itself and over its web socket (connect-src is the policy's last directive).
std::string development_content_security_policy(std::string_view server)
{
    // The web socket source needs the server without its scheme, so the text after "://" is taken,
    // 3 characters further on; a server given without a scheme is used whole.
    auto const scheme_end = server.find("://");
    auto const authority = scheme_end == std::string_view::npos ? server : server.substr(scheme_end + 3);
    return fmt::format("{} {} ws://{}", content_security_policy(), server, authority);
}

framework::PermissionGrant permission_grant()
{
    framework::PermissionGrant grant;
    grant.commands = granted_commands();
    // These must match the labels set in main_window and record_button_window. Both windows share
    // one grant, so a command added to GRANTED is open to the floating button too.
    grant.window_patterns = { "main", "record-button" };
    // Web, mail and phone addresses, and the settings panels of macOS and Windows. Other schemes,
    // such as file, match none of the patterns.
    grant.shell_open_urls.allow = { "https://**", "http://**", "mailto:*", "tel:*", "x-apple.systempreferences:**",
                                    "ms-settings:**" };
    // The application's own folders, with patterns for what lies below them. The lists that follow
    // take parts of this back: $APPDATA is allowed as a whole, but writing to its database,
    // settings or recorder folder is denied. Those names come from shared constants, so a renamed
    // file stays covered.
    grant.fs_paths.allow = { "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG",
                             "$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**",
                             "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**",
                             "$APPLOG", "$APPLOG/**" };
    // The engine's folders are denied whole; the program's own files may be read but not
    // written (a folder made in a file's place, or a store's file over it, breaks them).
    grant.fs_paths.deny = { fmt::format("$APPLOCALDATA/{}/**", framework::WEB_DATA_FOLDER),
                            fmt::format("$APPCACHE/{}/**", framework::WEB_DATA_FOLDER) };
    // Each pattern covers its name and what a recursive mkdir would make below it.
    grant.fs_write_deny = {
        // The database and SQLite's journal, WAL and shared-memory files beside it.
        fmt::format("$APPDATA/{}/**", DATABASE_FILE_NAME), fmt::format("$APPDATA/{}-*/**", DATABASE_FILE_NAME),
        // The settings and keybinds files and the temporary files they are written through.
        fmt::format("$APPDATA/{}/**", SETTINGS_FILE_NAME), fmt::format("$APPDATA/{}.*/**", SETTINGS_FILE_NAME),
        fmt::format("$APPDATA/{}/**", KEYBINDS_FILE_NAME), fmt::format("$APPDATA/{}.*/**", KEYBINDS_FILE_NAME),
        fmt::format("$APPDATA/{}/**", RECORDER_FOLDER_NAME), "$APPLOG/**",
    };
    grant.dev_origin = development_server();
    return grant;
}

framework::AppConfiguration app_configuration()
{
    framework::AppConfiguration config;
    config.identifier = std::string(IDENTIFIER);
    config.product_name = std::string(PRODUCT_NAME);
    config.main_binary_name = "tovi";
    config.version = std::string(VERSION);
    config.windows = { main_window(), record_button_window() };
    config.content_security_policy = content_security_policy();
    config.plugins = nlohmann::ordered_json::object();
    // The doubled braces matter to nlohmann JSON: a list of pairs that each start with a string
    // becomes an object, {"open": true}, while single braces would give the array ["open", true].
    config.plugins["shell"] = { { "open", true } };
    auto update = update_source();
    config.plugins["updater"] = { { "endpoints", update.endpoints }, { "pubkey", update.pubkey } };
    config.grant = permission_grant();
    config.dev_url = development_server();
    // Without a development server the optional is empty and no development policy is set; the
    // regular policy above is set in both cases.
    if (config.dev_url)
        config.dev_content_security_policy = development_content_security_policy(*config.dev_url);
    return config;
}

std::optional<framework::RgbaImage> default_window_icon(std::span<unsigned char const> png)
{
    auto image = framework::decode_png(png);
    if (!image) {
        framework::log_warn("tovi::framework", "failed to load the default window icon from the application icon resource: {}",
                            image.error());
        return std::nullopt;
    }
    // Moves the pixels out of the result; *image is an lvalue, so returning it plainly would copy
    // them.
    return std::move(*image);
}

}

namespace tovi {

framework::ApplicationContext build_application_context(framework::EmbeddedAssets assets)
{
    framework::ApplicationContext context;
    context.config = config::app_configuration();
    context.assets = std::move(assets);
    context.default_window_icon = config::default_window_icon(embedded_icon_png());
    // The name is a literal here, separate from PRODUCT_NAME, so a rename has to touch both. The
    // version goes in as three numbers, while app_configuration passes the text VERSION.
    context.package_info = framework::PackageInfo { "Tovi", { config::VERSION_MAJOR, config::VERSION_MINOR, config::VERSION_PATCH }, "Orvane", "Tovi - Private voice-to-text",
                                                    "tovi-desktop" };
    return context;
}

}

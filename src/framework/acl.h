#pragma once

#include "framework/context.h"
#include "framework/paths.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The permission grant as the bridge and the scoped plugins apply it. Pure functions of the
// grant, so the rules are tested without windows.
namespace tovi::framework::acl {

// The application's own origin: pages served by the asset server.
inline constexpr std::string_view OWN_ORIGIN = "tovi://localhost";

// Whether a page address belongs to the origin given as scheme, host and port ("tovi://localhost"
// covers "tovi://localhost" and "tovi://localhost/..."; never "tovi://localhost.example",
// "tovi://localhost:8080" or another scheme).
bool is_origin(std::string_view origin, std::string_view uri);

// Whether a page address belongs to the application's own origin.
bool is_own_origin(std::string_view uri);

// Whether a page counts as the application's: its own origin, or the development server's
// in a development build.
bool is_app_page(PermissionGrant const& grant, std::string_view uri);

// Glob matching of the scopes: "**" matches any run of characters, "*" any run without
// "/", "?" one character other than "/"; everything else literally.
bool glob_match(std::string_view pattern, std::string_view text);

// Whether a window label matches one of the grant's window patterns (same glob rules).
bool window_allowed(PermissionGrant const& grant, std::string_view window_label);

// Whether a "plugin:NAME|COMMAND" call may run: the key is granted, the window label
// matches and the page is the application's (the grant names no remote origin).
bool command_allowed(PermissionGrant const& grant, std::string_view key, std::string_view window_label,
                     std::string_view page_uri);

// The refusal the bridge answers with.
std::string not_allowed_text(std::string_view key);

// Whether the bridge refuses a call before it reaches a plugin or the program's commands,
// and with which text. Plugin calls are gated by the grant; the program's own commands are
// open to every window, but only to the application's pages.
std::optional<std::string> bridge_refusal(PermissionGrant const& grant, std::string_view command,
                                          std::string_view window_label, std::string_view page_uri);

// The shell-open scope: a denied pattern wins, then the URL must match an allowed one.
bool shell_url_allowed(PermissionGrant const& grant, std::string_view url);

// The fs scope. `canonical` must already be absolute and free of "." and ".." (the caller
// resolves links first, so a link cannot lead out of an allowed folder). Patterns start
// with a variable ($APPCONFIG, $APPDATA, $APPLOCALDATA, $APPCACHE, $APPLOG, $RESOURCE,
// $HOME); a bare folder covers itself, "folder/**" covers the folder and everything below.
// A denied pattern wins over an allowed one; a pattern whose variable cannot be resolved
// matches nothing.
bool fs_path_allowed(PermissionGrant const& grant, PathResolver const& paths, std::filesystem::path const& canonical);

// Whether pages may create or change what lies at `canonical`: fs_path_allowed, and none of
// the grant's write-denied patterns covers it.
bool fs_path_writable(PermissionGrant const& grant, PathResolver const& paths, std::filesystem::path const& canonical);

// A pattern with its leading variable replaced, or the empty string when it cannot be
// resolved. Exposed for tests.
std::string expand_path_variables(std::string_view pattern, PathResolver const& paths);

}

#pragma once

#include "framework/plugin.h"

#include <memory>
#include <string_view>

namespace tovi::framework {

// The version of this desktop framework, as "plugin:app|framework_version" answers it.
inline constexpr std::string_view FRAMEWORK_VERSION = "1.0.0";

// The application's own facts from the configuration: version, name, identifier,
// framework_version, bundle_type (null: not known for a plain install), and
// supports_multiple_windows (true); register_listener and remove_listener are accepted and
// do nothing, as nothing on this platform raises the application events they are for.
std::unique_ptr<Plugin> make_app_plugin();

// Framework plugins that the grant names but nothing here calls: menu, tray, image, path,
// resources, webview and window. Every command answers that it is not supported on this
// platform, so a page learns it at once instead of waiting for a missing plugin.
PluginList make_unsupported_framework_plugins();

}

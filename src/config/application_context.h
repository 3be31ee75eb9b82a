#pragma once

#include "config/version.h"
#include "framework/context.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovi::config {

inline constexpr std::string_view IDENTIFIER = "com.orvane.tovi";
inline constexpr std::string_view PRODUCT_NAME = "Tovi";

// The build-time configuration: identity, windows, policy, plugin settings and grant.
framework::AppConfiguration app_configuration();

// The page policy of a development build, for the pages of its development server.
std::string development_content_security_policy(std::string_view server);

// The resolved permission grant of both windows, with its shell and fs scopes.
framework::PermissionGrant permission_grant();

// The default window icon from the icon compiled into the program; a warning is logged and
// nothing returned when it cannot be decoded.
std::optional<framework::RgbaImage> default_window_icon(std::span<unsigned char const> png);

}

namespace tovi {

// Builds the whole application context; called once, on the context thread.
framework::ApplicationContext build_application_context(framework::EmbeddedAssets assets);

}

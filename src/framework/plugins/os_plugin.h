#pragma once

#include "framework/plugin.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovi::framework {

// What the os plugin answers, also used by the start-up line.
std::string os_platform();     // "linux"
std::string os_type();         // "linux"
std::string os_family();       // "unix"
std::string os_arch();         // "x86_64" on this build
std::string os_exe_extension(); // ""
// VERSION_ID of os-release (e.g. "12"), else the kernel release, else "Unknown".
std::string os_version();
// From the os-release text and the kernel release given; for tests.
std::string os_version_from(std::optional<std::string> const& os_release, std::optional<std::string> const& kernel);
// The user's locale as a BCP-47 tag ("en-US") from LC_ALL, LC_MESSAGES or LANG; none for
// "C"/"POSIX" or when unset.
std::optional<std::string> os_locale();
std::optional<std::string> locale_tag(std::string_view posix_locale);

std::unique_ptr<Plugin> make_os_plugin();

}

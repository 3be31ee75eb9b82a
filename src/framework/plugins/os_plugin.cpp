/*
 * Answers a page's questions about the system it runs on. Platform, type, family and extension are
 * constants, and the architecture is settled at compile time on the common processors. Version and
 * locale are read anew on each call: os_version and os_locale gather the raw text, while
 * os_version_from and locale_tag interpret it from their arguments alone.
 */
#include "framework/plugins/os_plugin.h"

#include "framework/plugins/plugin_commands.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace tovi::framework {

namespace {

// An unreadable file gives nullopt and an empty one gives "", so os_version can tell when to try
// its second path.
std::optional<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

using Json = nlohmann::ordered_json;

class OsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "os"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    PluginCommands const m_commands {
        { "platform", [](PluginCall const&) { return Json(os_platform()); } },
        { "os_type", [](PluginCall const&) { return Json(os_type()); } },
        { "version", [](PluginCall const&) { return Json(os_version()); } },
        { "arch", [](PluginCall const&) { return Json(os_arch()); } },
        { "family", [](PluginCall const&) { return Json(os_family()); } },
        { "exe_extension", [](PluginCall const&) { return Json(os_exe_extension()); } },
        { "locale",
          [](PluginCall const&) {
              auto locale = os_locale();
              // Without a locale the page gets JSON null.
              return locale ? Json(*locale) : Json();
          } },
    };
};

}

std::string os_platform() { return "linux"; }
std::string os_type() { return "linux"; }
std::string os_family() { return "unix"; }
std::string os_exe_extension() { return ""; }

std::string os_arch()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    struct utsname name {};
    return uname(&name) == 0 ? std::string(name.machine) : std::string("unknown");
#endif
}

// The first VERSION_ID that is not empty wins; text without one falls through to the kernel
// release, as a missing file does.
std::string os_version_from(std::optional<std::string> const& os_release, std::optional<std::string> const& kernel)
{
    if (os_release) {
        std::istringstream lines(*os_release);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.starts_with("VERSION_ID="))
                continue;
            // 11 is the length of "VERSION_ID=".
            auto value = line.substr(11);
            // The size check keeps a lone quote from counting as both opening and closing one. For
            // "12" in quotes, four characters, substr(1, 2) leaves 12.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty())
                return value;
        }
    }
    if (kernel && !kernel->empty())
        return *kernel;
    return "Unknown";
}

std::string os_version()
{
    auto release = read_file("/etc/os-release");
    // Tried just when the first file cannot be opened, not when it lacks a VERSION_ID.
    if (!release)
        release = read_file("/usr/lib/os-release");
    std::optional<std::string> kernel;
    struct utsname name {};
    if (uname(&name) == 0)
        kernel = name.release;
    return os_version_from(release, kernel);
}

std::optional<std::string> locale_tag(std::string_view posix_locale)
{
    // Cuts off encoding and modifier: "de_DE.UTF-8@euro" becomes "de_DE" and then "de-DE", while
    // "C.UTF-8" becomes "C" and gives none. With neither mark, end is npos and the whole text is
    // kept.
    auto end = posix_locale.find_first_of(".@");
    auto base = std::string(posix_locale.substr(0, end));
    if (base.empty() || base == "C" || base == "POSIX")
        return std::nullopt;
    for (auto& character : base) {
        if (character == '_')
            character = '-';
    }
    return base;
}

std::optional<std::string> os_locale()
{
    for (char const* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        char const* value = std::getenv(variable);
        // The first variable that is set and not empty decides, even if it yields no tag: LC_ALL=C
        // gives none although LANG is en_US.UTF-8.
        if (value && *value)
            return locale_tag(value);
    }
    return std::nullopt;
}

std::unique_ptr<Plugin> make_os_plugin() { return std::make_unique<OsPlugin>(); }

}

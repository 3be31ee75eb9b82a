/*
 * Works out the application's folders from the environment afresh on each call, storing only the
 * identifier. The data, config and cache folders take a base from xdg_dir() and append the
 * identifier, and the log folder sits inside the data folder. Apart from app_data_file(), which
 * creates the data folder, nothing here touches the disk to make a path exist. Failures travel up
 * unchanged as text.
 */
#include "framework/paths.h"

#include <cstdlib>
#include <system_error>

namespace tovi::framework {

namespace {

std::expected<std::filesystem::path, std::string> home_dir()
{
    char const* home = std::getenv("HOME");
    if (!home || !*home)
        return std::unexpected(std::string("unknown path"));
    return std::filesystem::path(home);
}

std::expected<std::filesystem::path, std::string> xdg_dir(char const* variable, char const* fallback)
{
    char const* value = std::getenv(variable);
    // A relative value counts as unset: with HOME=/home/u, XDG_DATA_HOME=data gives
    // /home/u/.local/share. HOME is needed only when the variable is not usable.
    if (value && *value && std::filesystem::path(value).is_absolute())
        return std::filesystem::path(value);
    auto home = home_dir();
    if (!home)
        return home;
    return *home / fallback;
}

}

PathResolver::PathResolver(std::string identifier)
    : m_identifier(std::move(identifier))
{
}

std::expected<std::filesystem::path, std::string> PathResolver::app_data_dir() const
{
    auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (!base)
        return base;
    return *base / m_identifier;
}

std::expected<std::filesystem::path, std::string> PathResolver::app_data_file(std::string_view name) const
{
    auto directory = app_data_dir();
    if (!directory)
        return directory;
    std::error_code error;
    // A folder that already exists is no error. The file itself is not created.
    std::filesystem::create_directories(*directory, error);
    if (error)
        return std::unexpected(error.message());
    return *directory / name;
}

std::expected<std::filesystem::path, std::string> PathResolver::app_local_data_dir() const
{
    return app_data_dir();
}

std::expected<std::filesystem::path, std::string> PathResolver::app_config_dir() const
{
    auto base = xdg_dir("XDG_CONFIG_HOME", ".config");
    if (!base)
        return base;
    return *base / m_identifier;
}

std::expected<std::filesystem::path, std::string> PathResolver::app_cache_dir() const
{
    auto base = xdg_dir("XDG_CACHE_HOME", ".cache");
    if (!base)
        return base;
    return *base / m_identifier;
}

std::expected<std::filesystem::path, std::string> PathResolver::app_log_dir() const
{
    auto base = app_local_data_dir();
    if (!base)
        return base;
    return *base / "logs";
}

std::expected<std::filesystem::path, std::string> PathResolver::resource_dir() const
{
    // Taken as it stands, even when relative, unlike the XDG variables.
    if (char const* value = std::getenv("TOVI_RESOURCE_DIR"); value && *value)
        return std::filesystem::path(value);
    std::error_code code;
    // The link names the running executable whatever the working directory or argv[0].
    auto exe = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code)
        return std::unexpected(code.message());
    return exe.parent_path();
}

}

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovi::framework {

// Where the application keeps its files. On Linux the roaming and local data folders are
// both $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
class PathResolver {
public:
    explicit PathResolver(std::string identifier);

    std::expected<std::filesystem::path, std::string> app_data_dir() const;
    std::expected<std::filesystem::path, std::string> app_local_data_dir() const;
    std::expected<std::filesystem::path, std::string> app_config_dir() const;
    std::expected<std::filesystem::path, std::string> app_cache_dir() const;
    std::expected<std::filesystem::path, std::string> app_log_dir() const;
    // The file `name` in the application data folder, the folder made (with its parents)
    // when it is missing.
    std::expected<std::filesystem::path, std::string> app_data_file(std::string_view name) const;
    // The folder of the executable, or $TOVI_RESOURCE_DIR when set.
    std::expected<std::filesystem::path, std::string> resource_dir() const;

    std::string const& identifier() const { return m_identifier; }

private:
    std::string m_identifier;
};

}

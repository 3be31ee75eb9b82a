#pragma once

#include "framework/paths.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovi::framework {

// The web view's own folders, for its data (local storage, salts, databases) in the local
// data directory and for its caches in the cache directory. The fs scope denies both to pages.
inline constexpr std::string_view WEB_DATA_FOLDER = "webkitgtk";

inline std::expected<std::filesystem::path, std::string> web_data_dir(PathResolver const& paths)
{
    auto local = paths.app_local_data_dir();
    if (!local)
        return local;
    return *local / WEB_DATA_FOLDER;
}

inline std::expected<std::filesystem::path, std::string> web_cache_dir(PathResolver const& paths)
{
    auto cache = paths.app_cache_dir();
    if (!cache)
        return cache;
    return *cache / WEB_DATA_FOLDER;
}

}

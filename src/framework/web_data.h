#pragma once

#include "framework/paths.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovi::framework {

// The web view's own data folder (local storage, caches of the engine) inside the local
// data directory. The fs scope denies it to pages.
inline constexpr std::string_view WEB_DATA_FOLDER = "webkitgtk";

inline std::expected<std::filesystem::path, std::string> web_data_dir(PathResolver const& paths)
{
    auto local = paths.app_local_data_dir();
    if (!local)
        return local;
    return *local / WEB_DATA_FOLDER;
}

}

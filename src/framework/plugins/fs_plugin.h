#pragma once

#include "framework/paths.h"
#include "framework/plugin.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovi::framework {

// File-system commands of the pages, each confined to the grant's fs scope. Arguments
// follow the usual script API of such plugins:
//   exists / read_dir / read_file / read_text_file / read_text_file_lines:
//       {"path": text, "options": {"baseDir": number?}}
//   mkdir: {"path": text, "options": {"baseDir": number?, "recursive": bool?, "mode": number?}}
//   read_text_file_lines_next: {"rid": number} -> [line or null, done]
// Without baseDir the path must be absolute; with it, relative to that folder (13 app
// config, 14 app data, 15 app local data, 16 app cache, 17 app log, 11 resources, 12 temp,
// 21 home). read_dir answers [{"name", "isDirectory", "isFile", "isSymlink"}], read_file
// the bytes (a binary value, which the page receives as a Uint8Array), read_text_file_lines
// a resource id of the calling page, which holds at most 32 unfinished ones. mkdir never
// makes anything where the grant's write-denied paths lie.
std::unique_ptr<Plugin> make_fs_plugin();

// The path a request reaches once every link and ".." is resolved, also when its tail does
// not exist yet (mkdir). Exposed for tests.
std::expected<std::filesystem::path, std::string> resolve_fs_path(std::string const& path, std::optional<int> base_dir,
                                                                  PathResolver const& paths);

}

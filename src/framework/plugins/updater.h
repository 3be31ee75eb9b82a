#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The updater behind the updater plugin, usable without an application: it checks the
// endpoints for a newer version, downloads its package and verifies the signature, and
// installs it over the running program's folder.
//
// The update description served at each endpoint (JSON):
//   {"version": "4.8.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../tovi-4.8.0.tar.gz",
//                                    "signature": "<minisign signature file, or its base64>"}}}
// An endpoint answering 204 No Content means there is no update.
namespace tovi::framework::updater {

inline constexpr std::string_view LINUX_TARGET = "linux-x86_64";

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string current_version;
    std::string target { LINUX_TARGET };
    std::filesystem::path install_dir;
    std::string main_binary_name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::chrono::milliseconds> timeout;
};

struct Update {
    std::string version;
    std::string current_version;
    std::string notes;
    std::string pub_date;
    std::string download_url;
    std::string signature;
    nlohmann::ordered_json raw;
};

// A description is at most this large and nests at most this deep; a real one is a few
// hundred bytes and three levels.
inline constexpr std::size_t MAX_DESCRIPTION_SIZE = std::size_t(1) << 20;
inline constexpr std::size_t MAX_DESCRIPTION_DEPTH = 128;

// Reads one endpoint's answer; anything but a description within the limits is an error.
std::expected<Update, std::string> read_description(std::string_view body, UpdaterSettings const& settings);

// Tries the endpoints in their order; the first valid description wins. No update (the
// described version is not newer) answers an empty optional. Without a timeout in the
// settings each endpoint has 30 seconds to answer.
std::expected<std::optional<Update>, std::string> check_for_update(UpdaterSettings const& settings);

// Receives {"event":"Started","data":{"contentLength":N|null}}, then
// {"event":"Progress","data":{"chunkLength":N}} per received piece, then {"event":"Finished"}.
using DownloadEventSink = std::function<void(nlohmann::ordered_json const&)>;

// Downloads the package into a folder beside the install folder and verifies its signature;
// answers the verified file. The caller removes its folder.
std::expected<std::filesystem::path, std::string> download_update(UpdaterSettings const& settings, Update const& update,
                                                                  DownloadEventSink const& on_event);

// Installs a package that download_update answered, then removes its folder.
std::expected<void, std::string> install_update(UpdaterSettings const& settings, std::filesystem::path const& package);

std::expected<void, std::string> download_and_install(UpdaterSettings const& settings, Update const& update,
                                                      DownloadEventSink const& on_event);

// The folder of the running executable.
std::expected<std::filesystem::path, std::string> running_install_dir();

}

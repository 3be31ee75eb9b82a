/*
 * Carries an update from the check to the installed folder, with failures returned as text in
 * std::expected. check_for_update asks the endpoints in turn and passes a body to
 * read_description, which turns it into an Update. download_update takes that Update, streams the
 * package into a folder of its own beside the install folder and has the signature verified before
 * it answers the path. install_update needs such a path, because it checks no signature itself,
 * and it deletes the package's folder afterwards. download_and_install runs these last two steps
 * in a row. The functions share no state beyond the settings and the values passed along.
 */
#include "framework/plugins/updater.h"

#include "framework/json_reader.h"
#include "framework/log.h"
#include "framework/plugins/http_client.h"
#include "framework/plugins/updater_minisign.h"
#include "framework/plugins/updater_package.h"
#include "framework/plugins/updater_version.h"
#include "framework/try.h"

#include <cstdio>
#include <fmt/format.h>

namespace tovi::framework::updater {

namespace {

constexpr std::string_view LOG_TARGET = "tovi::updater";

// How long one endpoint may take to answer a check for which the caller set no timeout. A
// description is a few hundred bytes, and a host that trickles it passes any speed floor.
constexpr auto CHECK_TIMEOUT = std::chrono::seconds(30);

// Every request names the updater and its version, and keeps to the timeout of the settings.
HttpRequest request_to(std::string url, UpdaterSettings const& settings)
{
    // The configured headers are left out here. check_for_update adds them to its own requests, so
    // they go to the endpoints and not to the host that serves the package.
    HttpRequest request;
    request.url = std::move(url);
    request.user_agent = fmt::format("tovi-updater/{}", settings.current_version);
    request.timeout = settings.timeout;
    return request;
}

std::expected<std::string, std::string> string_field(nlohmann::ordered_json const& object, std::string_view key)
{
    // A missing key and a value of another type give the same error. An empty text passes.
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::unexpected(fmt::format("the update description has no text `{}`", key));
    return found->get<std::string>();
}

}

std::expected<Update, std::string> read_description(std::string_view body, UpdaterSettings const& settings)
{
    // Exactly 1,048,576 bytes still pass. The size is tested before parsing, so a larger body
    // costs no parse.
    if (body.size() > MAX_DESCRIPTION_SIZE)
        return std::unexpected(fmt::format("the update description is larger than {} bytes", MAX_DESCRIPTION_SIZE));
    // The host decides what the description holds; kept, copied and handed to the page, a
    // value nested thousands deep would overflow the stack of whichever thread touches it.
    auto parsed = json_reader::parse_nested(body, MAX_DESCRIPTION_DEPTH);
    if (!parsed && parsed.error() == json_reader::ParseRefusal::TooDeep)
        return std::unexpected(fmt::format("the update description nests deeper than {} levels", MAX_DESCRIPTION_DEPTH));
    if (!parsed || !parsed->is_object())
        return std::unexpected(std::string("the update description is not a JSON object"));
    auto& json = *parsed;
    Update update;
    // The whole document is kept, including members that have no field of their own in Update.
    update.raw = json;
    update.current_version = settings.current_version;
    auto version = TRY(string_field(json, "version"));
    if (!parse_version(version))
        return std::unexpected(fmt::format("the update description's version {} is not a semantic version", version));
    update.version = version;
    // Notes and date are optional: when one is missing or is not a text, its field stays empty and
    // the description remains valid.
    if (auto notes = json.find("notes"); notes != json.end() && notes->is_string())
        update.notes = notes->get<std::string>();
    if (auto date = json.find("pub_date"); date != json.end() && date->is_string())
        update.pub_date = date->get<std::string>();
    auto platforms = json.find("platforms");
    // The order of these tests matters. The index operator on a mutable JSON object inserts a null
    // for an unknown key, so contains has to succeed before the target is looked up.
    if (platforms == json.end() || !platforms->is_object() || !platforms->contains(settings.target)
        || !(*platforms)[settings.target].is_object())
        return std::unexpected(fmt::format("the update description has no package for {}", settings.target));
    auto const& platform = (*platforms)[settings.target];
    update.download_url = TRY(string_field(platform, "url"));
    update.signature = TRY(string_field(platform, "signature"));
    return update;
}

std::expected<std::optional<Update>, std::string> check_for_update(UpdaterSettings const& settings)
{
    if (settings.endpoints.empty())
        return std::unexpected(std::string("the updater has no endpoints configured"));
    // Tested before any request, since is_newer answers false for an unreadable version and would
    // make a bad setting look like no update.
    if (!parse_version(settings.current_version))
        return std::unexpected(fmt::format("the installed version {} is not a semantic version", settings.current_version));
    std::string last_error;
    for (auto const& endpoint : settings.endpoints) {
        std::string body;
        // Set inside the sink and read after http_get returns, so that a refusal for size can be
        // told apart from a failure of the transfer.
        bool too_large = false;
        HttpBodySink collect = [&](std::string_view piece, std::optional<std::uint64_t>) {
            // The sum is tested before the piece is appended, so body never grows past the limit.
            // With 1,048,000 bytes collected, a piece of 576 is taken and one of 577 ends the
            // transfer.
            too_large = body.size() + piece.size() > MAX_DESCRIPTION_SIZE;
            if (too_large)
                return false;
            body.append(piece);
            return true;
        };
        auto request = request_to(endpoint, settings);
        request.headers = settings.headers;
        // Replaces the possibly unset timeout that request_to copied. The package download keeps
        // the unset one, as a large file may well need longer than 30 seconds.
        request.timeout = settings.timeout.value_or(CHECK_TIMEOUT);
        auto response = http_get(request, collect);
        if (!response) {
            last_error = too_large ? fmt::format("{}: the update description is larger than {} bytes", endpoint,
                                                 MAX_DESCRIPTION_SIZE)
                                   : response.error();
            log_warn(LOG_TARGET, "update endpoint {} failed: {}", endpoint, last_error);
            continue;
        }
        // Has to come before read_description, which would reject the empty body of a 204 as
        // invalid JSON and move on to the next endpoint.
        if (response->status == 204)
            return std::optional<Update> {};
        auto update = read_description(body, settings);
        if (!update) {
            last_error = fmt::format("{}: {}", endpoint, update.error());
            log_warn(LOG_TARGET, "update endpoint {} answered no valid update description: {}", endpoint, update.error());
            continue;
        }
        // A valid description that is not newer ends the search too. With 4.8.0 installed and a
        // first endpoint offering 4.8.0, the answer is empty and the second endpoint is not asked.
        if (!is_newer(update->version, settings.current_version))
            return std::optional<Update> {};
        return std::optional<Update>(std::move(*update));
    }
    // Reached when no endpoint gave a usable answer. The text carries the failure of the last one
    // tried; the earlier ones are in the log.
    return std::unexpected(fmt::format("Could not fetch a valid release JSON from the remote ({})", last_error));
}

std::expected<std::filesystem::path, std::string> download_update(UpdaterSettings const& settings, Update const& update,
                                                                  DownloadEventSink const& on_event)
{
    // Repeated here because the Update is the caller's and need not come straight from
    // check_for_update. This refuses a downgrade or a reinstall of the same version.
    if (!is_newer(update.version, settings.current_version))
        return std::unexpected(fmt::format("the update {} is not newer than the installed version {}", update.version,
                                           settings.current_version));
    // Both are read before anything is downloaded, so a bad key or signature costs nothing.
    auto key = TRY(parse_public_key_setting(settings.pubkey));
    auto signature = TRY(parse_signature(update.signature));

    // Created after the checks above, so their early returns leave nothing on disk. From here on,
    // errors have to go through fail, which removes the folder with whatever was written.
    auto folder = TRY(make_sibling_folder(settings.install_dir, "download"));
    std::error_code ignored;
    auto fail = [&](std::string text) -> std::expected<std::filesystem::path, std::string> {
        std::filesystem::remove_all(folder, ignored);
        return std::unexpected(std::move(text));
    };
    auto file_path = folder / "package.tar.gz";
    // The e flag closes the descriptor on exec, so a child process started meanwhile does not
    // inherit the open package.
    std::FILE* file = std::fopen(file_path.c_str(), "wbe");
    if (!file)
        return fail(fmt::format("the update cannot be saved in {}", folder.string()));

    std::uint64_t received = 0;
    bool started = false;
    std::optional<std::uint64_t> content_length;
    // Runs its body once per download. The first piece triggers it, and the length announced with
    // that piece is the one compared at the end.
    auto send_started = [&](std::optional<std::uint64_t> announced) {
        if (started)
            return;
        started = true;
        content_length = announced;
        nlohmann::ordered_json data;
        data["contentLength"] = content_length ? nlohmann::ordered_json(*content_length) : nlohmann::ordered_json(nullptr);
        on_event({ { "event", "Started" }, { "data", data } });
    };
    HttpBodySink store = [&](std::string_view piece, std::optional<std::uint64_t> announced) {
        send_started(announced);
        if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size())
            return false;
        received += piece.size();
        on_event({ { "event", "Progress" }, { "data", { { "chunkLength", piece.size() } } } });
        return true;
    };
    auto response = http_get(request_to(update.download_url, settings), store);
    // Closed before the response is examined, so that the file is closed on the error paths as
    // well. Buffered bytes may reach the disk only now, which is why a failing close counts as a
    // failed save.
    bool const closed = std::fclose(file) == 0;
    if (!response)
        return fail(fmt::format("the update could not be downloaded: {}", response.error()));
    if (!closed)
        return fail(std::string("the update could not be saved"));
    // If no piece arrived, the sink never ran. This call then reports Started with a null length,
    // so that Finished does not come without it.
    send_started(std::nullopt);
    // Any difference from the announced length is an error: 600 bytes received of 1000 announced
    // fail here. Without an announced length there is nothing to compare.
    if (content_length && received != *content_length)
        return fail(fmt::format("the download of the update was cut short ({} of {} bytes)", received, *content_length));
    // Finished means that the transfer is over. The signature check follows and can still turn the
    // result into an error.
    on_event({ { "event", "Finished" } });

    if (auto verified = verify_file(key, signature, file_path); !verified)
        return fail(verified.error());
    return file_path;
}

std::expected<void, std::string> install_update(UpdaterSettings const& settings, std::filesystem::path const& package)
{
    auto installed = install_package(package, settings.install_dir, settings.main_binary_name);
    std::error_code ignored;
    // Runs after a failed installation too, so a retry needs a new download. The whole parent
    // folder goes, so the package must lie in a folder that holds nothing else of value.
    std::filesystem::remove_all(package.parent_path(), ignored);
    return installed;
}

std::expected<void, std::string> download_and_install(UpdaterSettings const& settings, Update const& update,
                                                      DownloadEventSink const& on_event)
{
    auto package = TRY(download_update(settings, update, on_event));
    // No cleanup is needed here: download_update removes its folder when it fails, and
    // install_update removes it in either case.
    if (auto installed = install_update(settings, package); !installed)
        return installed;
    log_info(LOG_TARGET, "installed update {} into {}", update.version, settings.install_dir.string());
    return {};
}

std::expected<std::filesystem::path, std::string> running_install_dir()
{
    std::error_code code;
    // On Linux this link names the running executable whatever the working directory or argv[0]
    // is. For /opt/tovi/tovi the answer is /opt/tovi.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code)
        return std::unexpected(fmt::format("the program's own location is unknown: {}", code.message()));
    return exe.parent_path();
}

}

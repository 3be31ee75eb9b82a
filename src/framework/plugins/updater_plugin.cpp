/*
 * Lets pages check for, download and install updates through plugin commands. A check stores the
 * update it found in a resource table and answers with a rid, which the later commands pass back
 * to reach the same entry. download records the fetched package on that entry and install picks it
 * up there, so install needs an earlier download; download_and_install does both steps without
 * using the stored path. Settings are built anew from the app's configuration for each of these
 * commands.
 */
#include "framework/plugins/updater_plugin.h"

#include "framework/json_reader.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/plugins/resource_table.h"
#include "framework/plugins/updater.h"
#include "framework/try.h"

#include <mutex>

namespace tovi::framework {

namespace {

constexpr std::string_view CHANNEL_PREFIX = "__CHANNEL__:";

// A page's progress channel: "__CHANNEL__:<callback id>" (a bare number is accepted too).
std::expected<std::uint64_t, std::string> read_channel(nlohmann::ordered_json const& value)
{
    // Negative and fractional numbers are not unsigned, so they fall through to the error at the
    // end.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_string()) {
        auto text = value.get<std::string>();
        if (text.starts_with(CHANNEL_PREFIX)) {
            auto digits = text.substr(CHANNEL_PREFIX.size());
            // std::stoull would also take leading spaces, a sign or trailing text, so the digits
            // are checked first: "__CHANNEL__:42" gives 42, while "__CHANNEL__:" and
            // "__CHANNEL__:4x" are refused.
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
                return std::stoull(digits);
        }
    }
    return std::unexpected(json_reader::invalid_type(value, "a channel"));
}

// Takes {"Accept": "text/plain"} or [["Accept", "text/plain"]] and gives the same list for both.
// The array form can repeat a name. One entry of the wrong type refuses the whole value.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> read_headers(nlohmann::ordered_json const& value)
{
    std::vector<std::pair<std::string, std::string>> headers;
    if (value.is_object()) {
        for (auto const& [name, text] : value.items()) {
            if (!text.is_string())
                return std::unexpected(json_reader::invalid_type(text, "a string"));
            headers.emplace_back(name, text.get<std::string>());
        }
        return headers;
    }
    if (!value.is_array())
        return std::unexpected(json_reader::invalid_type(value, "a sequence"));
    for (auto const& pair : value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return std::unexpected(json_reader::invalid_type(pair, "a pair of strings"));
        headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return headers;
}

// Keeps the updates found so far and routes each command name through m_commands to the method
// that handles it.
class UpdaterPlugin final : public Plugin {
public:
    std::string_view name() const override { return "updater"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    // An update that check found, and the verified package that download fetched for it.
    struct Held {
        // Set when check creates the entry; the downloads read it without taking the mutex.
        updater::Update update;
        std::optional<std::filesystem::path> package; // under m_mutex
    };

    // Missing or mistyped entries are skipped without an error, which leaves those settings at
    // their defaults. The only error passed on from here is that of finding the running install
    // folder.
    static std::expected<updater::UpdaterSettings, std::string> settings_for(AppHandle& app)
    {
        auto const& config = app.context().config;
        updater::UpdaterSettings settings;
        // value() throws on JSON that is not an object, so the type is tested first.
        auto plugin = config.plugins.is_object() ? config.plugins.value("updater", nlohmann::ordered_json::object())
                                                 : nlohmann::ordered_json::object();
        if (auto endpoints = plugin.find("endpoints"); endpoints != plugin.end() && endpoints->is_array()) {
            for (auto const& endpoint : *endpoints)
                if (endpoint.is_string())
                    settings.endpoints.push_back(endpoint.get<std::string>());
        }
        if (auto pubkey = plugin.find("pubkey"); pubkey != plugin.end() && pubkey->is_string())
            settings.pubkey = pubkey->get<std::string>();
        settings.current_version = config.version;
        settings.main_binary_name = config.main_binary_name;
        settings.install_dir = TRY(updater::running_install_dir());
        return settings;
    }

    // The shared pointer keeps the entry alive while a command works on it, whatever happens to
    // the table meanwhile.
    std::expected<std::shared_ptr<Held>, std::string> held(CommandArgs const& args) const
    {
        auto rid = TRY(args.required("rid", json_reader::read_u32));
        return m_updates.get(rid);
    }

    // Asks for an update and, if there is one, keeps it for the later commands. Bad arguments are
    // reported before the update check starts.
    PluginResult check(PluginCall const& call)
    {
        auto const args = arguments_of(call);
        auto settings = TRY(settings_for(call.app));
        auto headers = TRY(args.optional("headers", read_headers));
        if (headers)
            settings.headers = std::move(*headers);
        auto timeout = TRY(args.optional("timeout", json_reader::read_u32));
        // The page gives milliseconds, so 30000 is half a minute; without the argument the default
        // of UpdaterSettings stays.
        if (timeout)
            settings.timeout = std::chrono::milliseconds(*timeout);

        auto found = TRY(updater::check_for_update(settings));
        // Finding no update is a normal answer, not an error.
        if (!found)
            return nlohmann::ordered_json(nullptr);
        auto const& update = *found;
        // The entry starts without a package, which is what makes install refuse it until download
        // has run.
        auto const rid = m_updates.add(std::make_shared<Held>(Held { update, std::nullopt }));
        nlohmann::ordered_json answer;
        answer["rid"] = rid;
        answer["currentVersion"] = update.current_version;
        answer["version"] = update.version;
        // An empty date or empty notes reach the page as null rather than as an empty string.
        answer["date"] = update.pub_date.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(update.pub_date);
        answer["body"] = update.notes.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(update.notes);
        answer["rawJson"] = update.raw;
        return answer;
    }

    // Owns its share of the entry, so the update stays valid through a long download.
    struct DownloadRequest {
        updater::UpdaterSettings settings;
        std::shared_ptr<Held> held;
        updater::DownloadEventSink on_event;
    };

    // What both downloads read from their call; the progress goes to the page's channel.
    std::expected<DownloadRequest, std::string> download_request(PluginCall const& call) const
    {
        auto const args = arguments_of(call);
        auto settings = TRY(settings_for(call.app));
        auto channel = TRY(args.required("onEvent", read_channel));
        auto update = TRY(held(args));
        // The window label is copied so that the sink owns it. The app is captured by reference
        // and must outlive the sink.
        auto on_event = [&app = call.app, window = std::string(call.window_label),
                         id = channel](nlohmann::ordered_json const& event) { app.send_to_callback(window, id, event); };
        return DownloadRequest { std::move(settings), std::move(update), std::move(on_event) };
    }

    PluginResult download(PluginCall const& call)
    {
        auto request = TRY(download_request(call));
        // Runs before the lock is taken, so a slow transfer does not hold up other commands that
        // need m_mutex. If it fails, a package from an earlier download stays in place.
        auto package = TRY(updater::download_update(request.settings, request.held->update, request.on_event));
        std::lock_guard lock(m_mutex);
        // A repeated download for the same rid replaces the earlier package and removes the folder
        // around it, so a package must lie in a folder that holds nothing else of value.
        if (auto& previous = request.held->package) {
            std::error_code ignored;
            std::filesystem::remove_all(previous->parent_path(), ignored);
        }
        request.held->package = package;
        return nlohmann::ordered_json(nullptr);
    }

    // Leaves the entry's `package` as it is, so a later install with the same rid still depends on
    // download.
    PluginResult download_and_install(PluginCall const& call)
    {
        auto request = TRY(download_request(call));
        TRY(updater::download_and_install(request.settings, request.held->update, request.on_event));
        return nlohmann::ordered_json(nullptr);
    }

    PluginResult install(PluginCall const& call)
    {
        auto settings = TRY(settings_for(call.app));
        auto update = TRY(held(arguments_of(call)));
        std::optional<std::filesystem::path> package;
        {
            // Only the copy of the path needs the lock; the installation below runs without it.
            std::lock_guard lock(m_mutex);
            package = update->package;
        }
        if (!package)
            return std::unexpected(std::string("the update has not been downloaded yet"));
        // The result is kept instead of being passed through TRY, because the stored path must be
        // cleared on failure too. After a failed install the page has to download again.
        auto installed = updater::install_update(settings, *package);
        {
            std::lock_guard lock(m_mutex);
            update->package.reset();
        }
        if (!installed)
            return std::unexpected(installed.error());
        return nlohmann::ordered_json(nullptr);
    }

    // One mutex serves the `package` of all entries.
    std::mutex m_mutex;
    ResourceTable<Held> m_updates;

    // The handlers capture `this`, so they are valid only as long as the plugin object that owns
    // them.
    PluginCommands const m_commands {
        { "check", [this](PluginCall const& call) { return check(call); } },
        { "download", [this](PluginCall const& call) { return download(call); } },
        { "download_and_install", [this](PluginCall const& call) { return download_and_install(call); } },
        { "install", [this](PluginCall const& call) { return install(call); } },
    };
};

}

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}

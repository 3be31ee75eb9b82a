#include "framework/plugins/updater_plugin.h"

#include "framework/command.h"
#include "framework/json_reader.h"
#include "framework/plugins/updater.h"

#include <fmt/format.h>
#include <map>
#include <mutex>

namespace tovi::framework {

namespace {

constexpr std::string_view CHANNEL_PREFIX = "__CHANNEL__:";

// A page's progress channel: "__CHANNEL__:<callback id>" (a bare number is accepted too).
std::expected<std::uint64_t, std::string> read_channel(nlohmann::ordered_json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_string()) {
        auto text = value.get<std::string>();
        if (text.starts_with(CHANNEL_PREFIX)) {
            auto digits = text.substr(CHANNEL_PREFIX.size());
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
                return std::stoull(digits);
        }
    }
    return std::unexpected(json_reader::invalid_type(value, "a channel"));
}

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

class UpdaterPlugin final : public Plugin {
public:
    std::string_view name() const override { return "updater"; }

    PluginResult invoke(PluginCall const& call) override
    {
        CommandArgs args(call.command, call.args, call.window_label, call.app);
        if (call.command == "check")
            return check(args);
        if (call.command == "download")
            return download(args, false);
        if (call.command == "download_and_install")
            return download(args, true);
        if (call.command == "install")
            return install(args);
        return std::unexpected(fmt::format("the updater has no command {}", call.command));
    }

private:
    struct Held {
        updater::Update update;
        std::optional<std::filesystem::path> package;
    };

    std::expected<updater::UpdaterSettings, std::string> settings_for(AppHandle& app)
    {
        auto const& config = app.context().config;
        updater::UpdaterSettings settings;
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
        auto install_dir = updater::running_install_dir();
        if (!install_dir)
            return std::unexpected(install_dir.error());
        settings.install_dir = *install_dir;
        return settings;
    }

    PluginResult check(CommandArgs const& args)
    {
        auto settings = settings_for(args.app());
        if (!settings)
            return std::unexpected(settings.error());
        auto headers = args.optional("headers", read_headers);
        if (!headers)
            return std::unexpected(headers.error());
        if (*headers)
            settings->headers = std::move(**headers);
        auto timeout = args.optional("timeout", json_reader::read_u32);
        if (!timeout)
            return std::unexpected(timeout.error());
        if (*timeout)
            settings->timeout = std::chrono::milliseconds(**timeout);

        auto found = updater::check_for_update(*settings);
        if (!found)
            return std::unexpected(found.error());
        if (!*found)
            return nlohmann::ordered_json(nullptr);
        auto const& update = **found;
        std::lock_guard lock(m_mutex);
        auto rid = m_next_rid++;
        m_updates[rid] = Held { update, std::nullopt };
        nlohmann::ordered_json answer;
        answer["rid"] = rid;
        answer["currentVersion"] = update.current_version;
        answer["version"] = update.version;
        answer["date"] = update.pub_date.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(update.pub_date);
        answer["body"] = update.notes.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(update.notes);
        answer["rawJson"] = update.raw;
        return answer;
    }

    std::expected<Held, std::string> held(CommandArgs const& args)
    {
        auto rid = args.required("rid", json_reader::read_u32);
        if (!rid)
            return std::unexpected(rid.error());
        std::lock_guard lock(m_mutex);
        auto found = m_updates.find(*rid);
        if (found == m_updates.end())
            return std::unexpected(std::string("resource id not found"));
        return found->second;
    }

    PluginResult download(CommandArgs const& args, bool then_install)
    {
        auto settings = settings_for(args.app());
        if (!settings)
            return std::unexpected(settings.error());
        auto channel = args.required("onEvent", read_channel);
        if (!channel)
            return std::unexpected(channel.error());
        auto update = held(args);
        if (!update)
            return std::unexpected(update.error());
        std::string window(args.window_label());
        auto& app = args.app();
        auto on_event = [&app, window, id = *channel](nlohmann::ordered_json const& event) {
            app.send_to_callback(window, id, event);
        };
        if (then_install) {
            auto installed = updater::download_and_install(*settings, update->update, on_event);
            if (!installed)
                return std::unexpected(installed.error());
            return nlohmann::ordered_json(nullptr);
        }
        auto package = updater::download_update(*settings, update->update, on_event);
        if (!package)
            return std::unexpected(package.error());
        std::lock_guard lock(m_mutex);
        auto rid = *args.required("rid", json_reader::read_u32);
        if (auto& previous = m_updates[rid].package) {
            std::error_code ignored;
            std::filesystem::remove_all(previous->parent_path(), ignored);
        }
        m_updates[rid].package = *package;
        return nlohmann::ordered_json(nullptr);
    }

    PluginResult install(CommandArgs const& args)
    {
        auto settings = settings_for(args.app());
        if (!settings)
            return std::unexpected(settings.error());
        auto update = held(args);
        if (!update)
            return std::unexpected(update.error());
        if (!update->package)
            return std::unexpected(std::string("the update has not been downloaded yet"));
        auto installed = updater::install_update(*settings, *update->package);
        {
            std::lock_guard lock(m_mutex);
            m_updates[*args.required("rid", json_reader::read_u32)].package.reset();
        }
        if (!installed)
            return std::unexpected(installed.error());
        return nlohmann::ordered_json(nullptr);
    }

    std::mutex m_mutex;
    std::map<std::uint64_t, Held> m_updates;
    std::uint64_t m_next_rid { 1 };
};

}

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}

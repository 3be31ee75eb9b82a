/*
 * Lets pages write to the application's log file. A page's call passes through the command table
 * to a handler that first turns the JSON arguments into a checked record and only then writes it,
 * so a malformed call logs nothing. Setup opens the file through the same function that the
 * program's start uses, and the first opening that succeeds decides which file it is.
 */
#include "framework/plugins/log_plugin.h"

#include "framework/json_reader.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/try.h"

#include <fmt/format.h>
#include <system_error>

namespace tovi::framework {

namespace {

class LogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "log"; }

    VoidResult setup(AppHandle& app) override { return open_application_log(app.paths()); }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    static PluginResult log_record(PluginCall const& call)
    {
        auto record = read_page_log_record(call.args);
        if (!record)
            return std::unexpected(fmt::format("invalid args for command `log`: {}", record.error()));
        write_log(record->target, record->level, record->message);
        // A default-made JSON value is null, which is what the page hears on success.
        return nlohmann::ordered_json();
    }

    PluginCommands const m_commands { { "log", log_record } };
};

}

VoidResult open_application_log(PathResolver const& paths)
{
    // The start of the program opens it before the plugins' setup, which then finds it open.
    if (log_file_is_open())
        return {};
    auto folder = TRY(paths.app_log_dir());
    std::error_code error;
    // A folder that is already there is no error here, so a set `error` means that the folder
    // could not be made.
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(fmt::format("failed to create the log folder {}: {}", folder.string(), error.message()));
    return open_log_file(folder / "tovi.log");
}

std::expected<PageLogRecord, std::string> read_page_log_record(nlohmann::ordered_json const& args)
{
    using json_reader::missing_field;
    if (!args.is_object())
        return std::unexpected(json_reader::invalid_type(args, "struct LogArgs"));
    auto level_value = args.find("level");
    if (level_value == args.end())
        return std::unexpected(missing_field("level"));
    auto level_number = TRY(json_reader::read_i32(*level_value));
    // Checked before the number serves as an index: 1 to 5 become places 0 to 4 of LEVELS, while 0
    // or 6 would fall outside it.
    if (level_number < 1 || level_number > 5)
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected one of `1`, `2`, `3`, `4`, `5`",
                                           level_number));
    auto message_value = args.find("message");
    if (message_value == args.end())
        return std::unexpected(missing_field("message"));
    auto message = TRY(json_reader::read_string(*message_value));
    std::string target = "webview";
    // An absent location and a null one both leave the target at "webview"; "app.js" gives
    // "webview::app.js".
    if (auto location = args.find("location"); location != args.end() && !location->is_null()) {
        auto text = TRY(json_reader::read_string(*location));
        target += "::" + text;
    }
    // The page numbers levels upwards from trace; the log's own enum counts down from error.
    static constexpr LogLevel LEVELS[] = { LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn,
                                           LogLevel::Error };
    return PageLogRecord { std::move(target), LEVELS[level_number - 1], std::move(message) };
}

std::unique_ptr<Plugin> make_log_plugin() { return std::make_unique<LogPlugin>(); }

}

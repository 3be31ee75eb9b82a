#include "settings/settings.h"

#include "framework/json_reader.h"
#include "framework/log.h"
#include "framework/record_reader.h"
#include "framework/text.h"
#include "framework/try.h"
#include "platform/file_system.h"

#include <array>
#include <fmt/format.h>
#include <optional>

namespace tovi {

using Json = nlohmann::ordered_json;
namespace reader = framework::json_reader;

namespace {

namespace record_reader = framework::record_reader;

// One field of a record: how the reader knows it, and where it lives.
template<typename Record>
struct Field {
    record_reader::Field name;
    std::string Record::* text { nullptr };
    bool Record::* flag { nullptr };
};

constexpr auto OPTIONAL = record_reader::Presence::Optional;

constexpr std::array<Field<Settings>, 13> SETTINGS_FIELDS = { {
    { { "accentColor" }, &Settings::accent_color, nullptr },
    { { "allowAnalytics" }, nullptr, &Settings::allow_analytics },
    { { "allowSounds" }, nullptr, &Settings::allow_sounds },
    { { "allowAutoUpdate" }, nullptr, &Settings::allow_auto_update },
    { { "allowNotifications" }, nullptr, &Settings::allow_notifications },
    { { "notificationType" }, &Settings::notification_type, nullptr },
    { { "showDockIcon" }, nullptr, &Settings::show_dock_icon },
    { { "showTrayIcon" }, nullptr, &Settings::show_tray_icon },
    { { "showRecordButton", OPTIONAL }, nullptr, &Settings::show_record_button },
    { { "startMinimized" }, nullptr, &Settings::start_minimized },
    { { "quitOnWindowClose" }, nullptr, &Settings::quit_on_window_close },
    { { "theme" }, &Settings::theme, nullptr },
    { { "liveTranscriptionEnabled" }, nullptr, &Settings::live_transcription_enabled },
} };

constexpr std::array<Field<Keybinds>, 3> KEYBINDS_FIELDS = { {
    { { "quit" }, &Keybinds::quit, nullptr },
    { { "reset" }, &Keybinds::reset, nullptr },
    { { "micRecord" }, &Keybinds::mic_record, nullptr },
} };

template<typename Record, std::size_t N>
constexpr std::array<record_reader::Field, N> reader_fields(std::array<Field<Record>, N> const& fields)
{
    std::array<record_reader::Field, N> names {};
    for (std::size_t index = 0; index < N; ++index)
        names[index] = fields[index].name;
    return names;
}

constexpr std::array<record_reader::Field, 13> SETTINGS_READER_FIELDS = reader_fields(SETTINGS_FIELDS);
constexpr std::array<record_reader::Field, 3> KEYBINDS_READER_FIELDS = reader_fields(KEYBINDS_FIELDS);

constexpr record_reader::Shape SETTINGS_SHAPE { "Settings", SETTINGS_READER_FIELDS };
constexpr record_reader::Shape KEYBINDS_SHAPE { "Keybinds", KEYBINDS_READER_FIELDS };

// The record's fields as the reader sets them, one at a time.
template<typename Record, std::size_t N>
record_reader::ReadField field_reader(std::array<Field<Record>, N> const& fields, Record& record)
{
    return [&fields, &record](std::size_t index, Json const& value) -> std::expected<void, std::string> {
        auto const& field = fields[index];
        if (field.text) {
            auto text = TRY(reader::read_string(value));
            record.*field.text = std::move(text);
        } else {
            auto flag = TRY(reader::read_bool(value));
            record.*field.flag = flag;
        }
        return {};
    };
}

template<typename Record, std::size_t N>
std::expected<Record, std::string> read_value(record_reader::Shape const& shape,
                                              std::array<Field<Record>, N> const& fields, Json const& value)
{
    Record record {};
    TRY(record_reader::read_record(shape, value, field_reader(fields, record)));
    return record;
}

// Several editors begin a UTF-8 file with one; it is no part of the JSON text.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

template<typename Record, std::size_t N>
std::expected<Record, std::string> deserialize(record_reader::Shape const& shape,
                                               std::array<Field<Record>, N> const& fields, std::string_view text)
{
    if (text.starts_with(BYTE_ORDER_MARK))
        text.remove_prefix(BYTE_ORDER_MARK.size());
    // Read without converting what the record does not know, so that a value such as a number
    // beyond a double's range, a lone surrogate escape or a deep nest cannot fail the read.
    Record record {};
    TRY(record_reader::read_record_text(shape, text, field_reader(fields, record)));
    return record;
}

template<typename Record, std::size_t N>
Json to_json(std::array<Field<Record>, N> const& fields, Record const& record)
{
    Json json = Json::object();
    for (auto const& field : fields) {
        if (field.text)
            json[std::string(field.name.key)] = record.*field.text;
        else
            json[std::string(field.name.key)] = record.*field.flag;
    }
    return json;
}

// Two spaces a level, and every text that is not ASCII written as it stands. Texts reach a
// record only as valid UTF-8 (from a parsed command or a checked file); should one ever not,
// its bad bytes become U+FFFD, so the file still reads back.
template<typename Record, std::size_t N>
std::string to_pretty(std::array<Field<Record>, N> const& fields, Record const& record)
{
    return to_json(fields, record).dump(2, ' ', false, Json::error_handler_t::replace);
}

// Far above any real settings file (a few hundred bytes), and small enough that a path
// leading to a device such as /dev/zero cannot fill the memory.
constexpr std::size_t MAX_FILE_SIZE = 1024 * 1024;

// Nothing when the file is absent, is no regular file or is larger than any settings file.
std::expected<std::optional<std::string>, std::string> read_text_file(std::filesystem::path const& path)
{
    auto text = platform::read_regular_file(path, MAX_FILE_SIZE);
    if (!text || !*text)
        return text;
    if (!framework::text::is_valid_utf8(**text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

template<typename Record, typename Deserialize>
std::expected<Record, std::string> load(std::expected<std::filesystem::path, std::string> path, Record defaults,
                                        Deserialize deserialize)
{
    if (!path)
        return std::unexpected(path.error());
    auto text = TRY(read_text_file(*path));
    if (!text)
        return defaults;
    // A file that does not read as a record gives the defaults; the next write keeps it aside.
    auto record = deserialize(*text);
    if (!record)
        return defaults;
    return std::move(*record);
}

constexpr std::string_view SETTINGS_TARGET = "tovi_desktop_lib::settings";
constexpr std::string_view UNREADABLE_SUFFIX = ".unreadable";

// Whether the file holds something that the reader could not take as a record (a hand edit
// gone wrong, a file of another version, one too large) and that a write would destroy.
template<typename Deserialize>
bool holds_unreadable_text(std::filesystem::path const& file, Deserialize deserialize)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
        return false;
    auto const size = std::filesystem::file_size(file, error);
    if (error || size == 0)
        return false;
    auto text = read_text_file(file);
    if (text && *text)
        return !deserialize(**text);
    // Unreadable, not UTF-8 or too large; or gone since.
    return std::filesystem::exists(file, error);
}

template<typename Deserialize>
framework::VoidResult write_record(std::expected<std::filesystem::path, std::string> path, std::string const& text,
                                   Deserialize deserialize)
{
    if (!path)
        return std::unexpected(path.error());
    auto target = TRY(platform::write_target(*path));
    if (holds_unreadable_text(target, deserialize)) {
        auto kept = platform::move_aside(target, UNREADABLE_SUFFIX);
        // Another writer may have moved it first; anything else keeps the file where it is.
        if (!kept && holds_unreadable_text(target, deserialize))
            return std::unexpected(
                fmt::format("{} could not be read and could not be kept aside: {}", target.string(), kept.error()));
        if (kept)
            framework::log_warn(SETTINGS_TARGET, "[settings] {} could not be read; it was kept as {}", target.string(),
                                kept->string());
    }
    return platform::write_file_atomically(target, text);
}

}

Settings default_settings()
{
    Settings settings;
    settings.accent_color = "#6366f1";
    settings.notification_type = "system";
    settings.theme = "system";
    return settings;
}

Keybinds default_keybinds() { return Keybinds { "CmdOrCtrl+Q", "CmdOrCtrl+R", "Alt+M" }; }

std::expected<std::filesystem::path, std::string> settings_file_path(framework::AppHandle& app)
{
    return app.paths().app_data_file(SETTINGS_FILE_NAME);
}

std::expected<std::filesystem::path, std::string> keybinds_file_path(framework::AppHandle& app)
{
    return app.paths().app_data_file(KEYBINDS_FILE_NAME);
}

std::string settings_to_pretty_json(Settings const& settings) { return to_pretty(SETTINGS_FIELDS, settings); }
std::string keybinds_to_pretty_json(Keybinds const& keybinds) { return to_pretty(KEYBINDS_FIELDS, keybinds); }
Json settings_to_json(Settings const& settings) { return to_json(SETTINGS_FIELDS, settings); }
Json keybinds_to_json(Keybinds const& keybinds) { return to_json(KEYBINDS_FIELDS, keybinds); }

std::expected<Settings, std::string> deserialize_settings(std::string_view text)
{
    return deserialize(SETTINGS_SHAPE, SETTINGS_FIELDS, text);
}

std::expected<Keybinds, std::string> deserialize_keybinds(std::string_view text)
{
    return deserialize(KEYBINDS_SHAPE, KEYBINDS_FIELDS, text);
}

std::expected<Settings, std::string> read_settings_value(Json const& value)
{
    return read_value(SETTINGS_SHAPE, SETTINGS_FIELDS, value);
}

std::expected<Keybinds, std::string> read_keybinds_value(Json const& value)
{
    return read_value(KEYBINDS_SHAPE, KEYBINDS_FIELDS, value);
}

std::expected<Settings, std::string> load_settings(framework::AppHandle& app)
{
    return load(settings_file_path(app), default_settings(), deserialize_settings);
}

std::expected<Keybinds, std::string> load_keybinds(framework::AppHandle& app)
{
    return load(keybinds_file_path(app), default_keybinds(), deserialize_keybinds);
}

framework::VoidResult write_settings(framework::AppHandle& app, Settings const& settings)
{
    return write_record(settings_file_path(app), settings_to_pretty_json(settings), deserialize_settings);
}

framework::VoidResult write_keybinds(framework::AppHandle& app, Keybinds const& keybinds)
{
    return write_record(keybinds_file_path(app), keybinds_to_pretty_json(keybinds), deserialize_keybinds);
}

}

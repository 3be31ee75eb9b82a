#include "settings/settings.h"

#include "framework/json_reader.h"
#include "framework/json_scanner.h"
#include "framework/log.h"
#include "framework/text.h"
#include "framework/try.h"
#include "platform/file_system.h"

#include <array>
#include <fmt/format.h>
#include <optional>
#include <variant>
#include <vector>

namespace tovi {

using Json = nlohmann::ordered_json;
namespace reader = framework::json_reader;

namespace {

// One field of a record: its key, where it lives, and whether it may be absent.
template<typename Record>
struct Field {
    std::string_view key;
    // Exactly one of `text` and `flag` is set in a row. The code tests `text` alone and otherwise
    // uses `flag`, so a row with neither would dereference a null member pointer.
    std::string Record::* text { nullptr };
    bool Record::* flag { nullptr };
    bool required { true };
};

// The order matters: it is the order of the written file and the position of each value when the
// record comes as an array. Only showRecordButton may be absent from an object, and it then keeps
// the struct's default of false.
std::array<Field<Settings>, 13> const SETTINGS_FIELDS = { {
    { "accentColor", &Settings::accent_color, nullptr },
    { "allowAnalytics", nullptr, &Settings::allow_analytics },
    { "allowSounds", nullptr, &Settings::allow_sounds },
    { "allowAutoUpdate", nullptr, &Settings::allow_auto_update },
    { "allowNotifications", nullptr, &Settings::allow_notifications },
    { "notificationType", &Settings::notification_type, nullptr },
    { "showDockIcon", nullptr, &Settings::show_dock_icon },
    { "showTrayIcon", nullptr, &Settings::show_tray_icon },
    { "showRecordButton", nullptr, &Settings::show_record_button, false },
    { "startMinimized", nullptr, &Settings::start_minimized },
    { "quitOnWindowClose", nullptr, &Settings::quit_on_window_close },
    { "theme", &Settings::theme, nullptr },
    { "liveTranscriptionEnabled", nullptr, &Settings::live_transcription_enabled },
} };

// By position, ["a", "b", "c"] reads as quit "a", reset "b" and micRecord "c".
std::array<Field<Keybinds>, 3> const KEYBINDS_FIELDS = { {
    { "quit", &Keybinds::quit, nullptr },
    { "reset", &Keybinds::reset, nullptr },
    { "micRecord", &Keybinds::mic_record, nullptr },
} };

// The name shown in error messages. The general template has no body, so a new record type needs
// its own specialization.
template<typename Record>
std::string_view record_name();
template<>
std::string_view record_name<Settings>() { return "Settings"; }
template<>
std::string_view record_name<Keybinds>() { return "Keybinds"; }

// Accepts the type the row asks for and returns the reader's error otherwise. The member is
// assigned only after the value has been read.
template<typename Record, std::size_t N>
std::expected<void, std::string> read_field(Field<Record> const& field, Json const& value, Record& record)
{
    if (field.text) {
        auto text = TRY(reader::read_string(value));
        record.*field.text = std::move(text);
    } else {
        auto flag = TRY(reader::read_bool(value));
        record.*field.flag = flag;
    }
    return {};
}

// A value as the reader gets it: already parsed (a command argument), or its text in a file,
// converted only when the record has a field for it.
using ValueSource = std::variant<Json const*, std::string_view>;

std::expected<Json, std::string> value_of(ValueSource const& source)
{
    if (auto const* parsed = std::get_if<Json const*>(&source))
        return **parsed;
    auto const text = std::get<std::string_view>(source);
    // No field holds a container: an empty one of the same kind names the wrong type just
    // as well, without building what may nest thousands of levels deep.
    if (text.starts_with('['))
        return Json::array();
    if (text.starts_with('{'))
        return Json::object();
    try {
        return Json::parse(text);
    } catch (Json::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
}

using Member = std::pair<std::string_view, ValueSource>;

// Reads a record from the members of an object in their order, duplicates included. The
// value of a key that is not a field is skipped as it stands, whatever it holds.
template<typename Record, std::size_t N>
std::expected<Record, std::string> read_members(std::array<Field<Record>, N> const& fields,
                                                std::vector<Member> const& members)
{
    Record record {};
    // Marks fields by table index, for the duplicate check and for the search for missing fields
    // below.
    std::array<bool, N> seen {};
    for (auto const& [key, source] : members) {
        std::size_t index = 0;
        while (index < N && fields[index].key != key)
            ++index;
        if (index == N)
            continue;
        // Checked before the value is converted, so a repeated key is reported as a duplicate even
        // if its second value also has the wrong type.
        if (seen[index])
            return std::unexpected(fmt::format("duplicate field `{}`", key));
        seen[index] = true;
        auto value = TRY(value_of(source));
        TRY(read_field<Record, N>(fields[index], value, record));
    }
    // Reports the first missing field in table order. Absent fields are not filled from the
    // defaults: an object with only "theme" fails on accentColor, and load then returns the
    // defaults as a whole, without that theme.
    for (std::size_t index = 0; index < N; ++index) {
        if (!seen[index] && fields[index].required)
            return std::unexpected(reader::missing_field(fields[index].key));
    }
    return record;
}

// Reads the values by position. `required` plays no part here, so an array has to hold all N
// values, the optional field included.
template<typename Record, std::size_t N>
std::expected<Record, std::string> read_elements(std::array<Field<Record>, N> const& fields,
                                                 std::vector<ValueSource> const& elements)
{
    Record record {};
    for (std::size_t index = 0; index < N; ++index) {
        // The index equals the number of elements when this fails: 12 values for Settings give
        // "invalid length 12, expected struct Settings with 13 elements".
        if (index >= elements.size())
            return std::unexpected(
                fmt::format("invalid length {}, expected struct {} with {} elements", index, record_name<Record>(), N));
        auto value = TRY(value_of(elements[index]));
        TRY(read_field<Record, N>(fields[index], value, record));
    }
    // Checked last, so a wrong type among the first N values is reported before a surplus element
    // is.
    if (elements.size() > N)
        return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", elements.size()));
    return record;
}

// Collects pointers and views into `value` instead of copies, so it must stay alive and unchanged
// until the read returns. Anything but an object or an array is a type error.
template<typename Record, std::size_t N>
std::expected<Record, std::string> read_value(std::array<Field<Record>, N> const& fields, Json const& value)
{
    if (value.is_object()) {
        std::vector<Member> members;
        for (auto const& item : value.items())
            members.emplace_back(item.key(), &item.value());
        return read_members(fields, members);
    }
    if (value.is_array()) {
        std::vector<ValueSource> elements;
        for (auto const& element : value)
            elements.emplace_back(&element);
        return read_elements(fields, elements);
    }
    return std::unexpected(reader::invalid_type(value, fmt::format("struct {}", record_name<Record>())));
}

// Several editors begin a UTF-8 file with one; it is no part of the JSON text.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

template<typename Record, std::size_t N>
std::expected<Record, std::string> deserialize(std::array<Field<Record>, N> const& fields, std::string_view text)
{
    if (text.starts_with(BYTE_ORDER_MARK))
        text.remove_prefix(BYTE_ORDER_MARK.size());
    // The syntax is checked without converting anything, so that a value the record does not
    // know (a number beyond a double's range, a lone surrogate escape, a deep nest) cannot
    // fail the read.
    auto scanned = TRY(framework::json_scanner::scan_json(text));
    switch (scanned.kind) {
    case framework::json_scanner::ValueKind::Object: {
        std::vector<Member> members;
        for (auto const& member : scanned.members) {
            // A key without a text form cannot be a field's name.
            if (member.key)
                members.emplace_back(*member.key, member.value);
        }
        return read_members(fields, members);
    }
    case framework::json_scanner::ValueKind::Array: {
        std::vector<ValueSource> elements(scanned.elements.begin(), scanned.elements.end());
        return read_elements(fields, elements);
    }
    case framework::json_scanner::ValueKind::Scalar:
        break;
    }
    auto value = TRY(value_of(scanned.text));
    return read_value(fields, value);
}

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters in the comparison below.
        auto const byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20)
                out += fmt::format("\\u{:04x}", byte);
            else
                out += c;
        }
    }
    out += '"';
}

// Writes one field per line in table order, indented by two spaces, with no newline after the
// closing brace. Optional fields are written too, so a file saved from here holds the complete set
// of keys.
template<typename Record, std::size_t N>
std::string to_pretty(std::array<Field<Record>, N> const& fields, Record const& record)
{
    std::string out = "{\n";
    for (std::size_t index = 0; index < N; ++index) {
        out += "  ";
        append_json_string(out, fields[index].key);
        out += ": ";
        if (fields[index].text)
            append_json_string(out, record.*fields[index].text);
        else
            out += record.*fields[index].flag ? "true" : "false";
        // JSON allows no trailing comma, so the last field gets only the newline.
        out += index + 1 < N ? ",\n" : "\n";
    }
    out += "}";
    return out;
}

// The ordered JSON type keeps insertion order, so the keys come out in table order here as well.
template<typename Record, std::size_t N>
Json to_json(std::array<Field<Record>, N> const& fields, Record const& record)
{
    Json json = Json::object();
    for (auto const& field : fields) {
        if (field.text)
            json[std::string(field.key)] = record.*field.text;
        else
            json[std::string(field.key)] = record.*field.flag;
    }
    return json;
}

// Far above any real settings file (a few hundred bytes), and small enough that a path
// leading to a device such as /dev/zero cannot fill the memory.
constexpr std::size_t MAX_FILE_SIZE = 1024 * 1024;

// Nothing when the file is absent, is no regular file or is larger than any settings file.
std::expected<std::optional<std::string>, std::string> read_text_file(std::filesystem::path const& path)
{
    auto text = platform::read_regular_file(path, MAX_FILE_SIZE);
    // Passes on both a read error and the empty optional that stands for no usable file; load
    // returns the first and answers the second with the defaults.
    if (!text || !*text)
        return text;
    if (!framework::text::is_valid_utf8(**text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

// Takes the path as an expected value so that both loaders can hand over their lookup unopened.
// Falling back to the defaults writes nothing to disk.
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

// Sets only the strings; the flags get their defaults from the member initializers in the struct.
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

// These plain functions fix the table for each record, which lets the loaders below pass them to
// load as the parsing step.
std::expected<Settings, std::string> deserialize_settings(std::string_view text) { return deserialize(SETTINGS_FIELDS, text); }
std::expected<Keybinds, std::string> deserialize_keybinds(std::string_view text) { return deserialize(KEYBINDS_FIELDS, text); }

std::expected<Settings, std::string> read_settings_value(Json const& value) { return read_value(SETTINGS_FIELDS, value); }
std::expected<Keybinds, std::string> read_keybinds_value(Json const& value) { return read_value(KEYBINDS_FIELDS, value); }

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

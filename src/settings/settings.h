#pragma once

#include "framework/app.h"

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovi {

struct Settings {
    std::string accent_color;
    bool allow_analytics { true };
    bool allow_sounds { true };
    bool allow_auto_update { true };
    bool allow_notifications { true };
    std::string notification_type;
    bool show_dock_icon { true };
    bool show_tray_icon { true };
    bool show_record_button { false };
    bool start_minimized { false };
    bool quit_on_window_close { false };
    std::string theme;
    bool live_transcription_enabled { false };

    bool operator==(Settings const&) const = default;
};

struct Keybinds {
    std::string quit;
    std::string reset;
    std::string mic_record;

    bool operator==(Keybinds const&) const = default;
};

inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
inline constexpr std::string_view KEYBINDS_FILE_NAME = "keybinds.json";

Settings default_settings();
Keybinds default_keybinds();

// The application data directory (created with its parents) joined with the file name.
std::expected<std::filesystem::path, std::string> settings_file_path(framework::AppHandle& app);
std::expected<std::filesystem::path, std::string> keybinds_file_path(framework::AppHandle& app);

std::string settings_to_pretty_json(Settings const& settings);
std::string keybinds_to_pretty_json(Keybinds const& keybinds);
nlohmann::ordered_json settings_to_json(Settings const& settings);
nlohmann::ordered_json keybinds_to_json(Keybinds const& keybinds);

// A file's text read as a record: whitespace around one JSON value, no key twice; a
// byte-order mark before it is skipped. Values of unknown keys are skipped unconverted,
// however deeply they nest.
std::expected<Settings, std::string> deserialize_settings(std::string_view text);
std::expected<Keybinds, std::string> deserialize_keybinds(std::string_view text);
// An already parsed value (a command argument) read by the same rules.
std::expected<Settings, std::string> read_settings_value(nlohmann::ordered_json const& value);
std::expected<Keybinds, std::string> read_keybinds_value(nlohmann::ordered_json const& value);

// Defaults when the file is absent, is no regular file, is larger than any settings file
// or does not read as a record; an error when the file cannot be read (a folder: "Is a
// directory") or is not UTF-8.
std::expected<Settings, std::string> load_settings(framework::AppHandle& app);
std::expected<Keybinds, std::string> load_keybinds(framework::AppHandle& app);

// Replaces the file whole, atomically (platform::write_file_atomically): a crash leaves the
// old file or the new one, a file kept elsewhere through a symbolic link stays linked, and
// a link to anything but a regular file is refused. A file that does not read as a record
// is not lost: it is first moved to "NAME.unreadable" beside it, and the log says so.
framework::VoidResult write_settings(framework::AppHandle& app, Settings const& settings);
framework::VoidResult write_keybinds(framework::AppHandle& app, Keybinds const& keybinds);

}

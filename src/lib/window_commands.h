#pragma once

#include "framework/command.h"

#include <optional>

namespace tovi {

inline constexpr double RECORD_BUTTON_SIZE = 100.0;
inline constexpr double RECORD_BUTTON_BOTTOM_GAP = 80.0;

// Bottom centre of the primary monitor in logical pixels: horizontally centred, the gap
// above the bottom edge. Nothing when the framework knows no primary monitor.
std::optional<framework::LogicalPosition> record_button_position(framework::AppHandle& app);
// The same rule over one monitor, for callers that already hold its description.
framework::LogicalPosition record_button_position_on(framework::MonitorInfo const& monitor);

framework::CommandResult show_record_button_window(framework::CommandArgs const& args);
framework::CommandResult create_record_button_window(framework::CommandArgs const& args);
framework::CommandResult hide_record_button_window(framework::CommandArgs const& args);
framework::CommandResult focus_main_window(framework::CommandArgs const& args);

}

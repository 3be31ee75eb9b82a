#pragma once

#include "framework/plugin.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tovi::framework {

std::unique_ptr<Plugin> make_process_plugin();

// Remembers how the process was started, for the restart command: the program's entry may
// call this with main()'s arguments; otherwise the plugin's set-up records the same from
// /proc/self. The executable is the path /proc/self/exe names at that moment, so a restart
// after an update starts the new file at that path rather than the replaced one that the
// running process still maps.
void set_restart_arguments(int argc, char** argv);

// The same with an explicit executable (tests, and launchers that know better).
void set_restart_command(std::filesystem::path executable, std::vector<std::string> arguments);

// Replaces the process with a fresh start of the recorded command; answers only on failure.
std::expected<void, std::string> restart_process();

}

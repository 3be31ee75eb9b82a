#pragma once

#include "framework/app.h"
#include "framework/command.h"

#include <string_view>
#include <vector>

namespace tovi {

// Starts the named command as a task of its own and returns true; false when the name is
// not one of the program's commands (the bridge then answers "Command {} not found").
bool dispatch_command(framework::CommandRequest& request, framework::AppHandle& app);

void start_command_task(framework::CommandHandler handler, framework::CommandRequest request, framework::AppHandle& app);

std::vector<std::string_view> command_names();

}

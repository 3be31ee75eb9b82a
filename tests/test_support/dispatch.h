#pragma once

#include "lib/commands.h"

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tovi::test {

// Runs one command through the program's dispatcher and waits for its reply. A name the
// table does not hold answers "Command {name} not found", as the bridge words it.
inline framework::CommandResult invoke(framework::AppHandle& app, std::string command,
                                       nlohmann::ordered_json args = nlohmann::ordered_json::object())
{
    auto promise = std::make_shared<std::promise<framework::CommandResult>>();
    auto reply = promise->get_future();
    std::string const name = command;
    framework::CommandRequest request { std::move(command), std::move(args), "main",
                                        [promise](framework::CommandResult result) { promise->set_value(std::move(result)); } };
    if (!dispatch_command(request, app))
        return std::unexpected("Command " + name + " not found");
    return reply.get();
}

}

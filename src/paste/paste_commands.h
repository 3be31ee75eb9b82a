#pragma once

#include "framework/command.h"
#include "platform/input_services.h"

#include <functional>
#include <memory>

namespace tovi {

framework::CommandResult simulate_paste(framework::CommandArgs const& args);

// Where simulate_paste gets its input services from: the desktop's by default; tests
// install a double.
using InputServicesFactory = std::function<std::unique_ptr<platform::InputServices>()>;
void set_input_services_factory(InputServicesFactory factory);

}

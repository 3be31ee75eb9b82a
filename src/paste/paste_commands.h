#pragma once

#include "framework/command.h"

namespace tovi {

// Pastes with the input services of the application context.
framework::CommandResult simulate_paste(framework::CommandArgs const& args);

}

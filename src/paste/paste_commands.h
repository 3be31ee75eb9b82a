#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult simulate_paste(framework::CommandArgs const& args);

}

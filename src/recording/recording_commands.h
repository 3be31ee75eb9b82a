/*
 * Declares the command handlers that start, stop, cancel, discard or transcribe a recording, each
 * taking CommandArgs and returning a CommandResult.
 */
#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult start_recording(framework::CommandArgs const& args);
framework::CommandResult stop_recording(framework::CommandArgs const& args);
framework::CommandResult cancel_recording(framework::CommandArgs const& args);
framework::CommandResult discard_recording(framework::CommandArgs const& args);
framework::CommandResult transcribe_recording(framework::CommandArgs const& args);

}

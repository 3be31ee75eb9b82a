/*
 * Declares the commands that check for, start and stop live transcription; stopping replies with
 * the transcript.
 */
#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult check_stream_available(framework::CommandArgs const& args);
framework::CommandResult start_live_stream(framework::CommandArgs const& args);
framework::CommandResult stop_live_stream(framework::CommandArgs const& args);

}

#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult check_stream_available(framework::CommandArgs const& args);
framework::CommandResult start_live_stream(framework::CommandArgs const& args);
framework::CommandResult stop_live_stream(framework::CommandArgs const& args);

// For tests: whether the reader of the latest live run has ended.
bool live_stream_reader_ended_for_testing();
// For tests: ends any live run as a stop does and waits for every reader to end, so that
// none outlives the application it broadcasts to.
void end_live_stream_for_testing();

}

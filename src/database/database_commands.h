/*
 * Declares the commands through which the interface reads, changes and exports the history. They
 * share one signature, and a failure comes back as an error in the result.
 */
#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult add_transcription(framework::CommandArgs const& args);
framework::CommandResult get_transcription(framework::CommandArgs const& args);
/* Every argument is optional; without them it returns the first page, newest first. */
framework::CommandResult get_transcriptions(framework::CommandArgs const& args);
framework::CommandResult update_transcription(framework::CommandArgs const& args);
framework::CommandResult delete_transcription(framework::CommandArgs const& args);
framework::CommandResult get_transcription_count(framework::CommandArgs const& args);
framework::CommandResult get_transcription_stats(framework::CommandArgs const& args);
framework::CommandResult export_transcriptions_csv(framework::CommandArgs const& args);

}

/*
 * Declares the commands that report on the recognizer's files.
 */
#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult check_whisper_available(framework::CommandArgs const& args);
framework::CommandResult get_model_info(framework::CommandArgs const& args);

}

/*
 * Answers two queries about the recognizer's files without running it. Missing files are reported
 * as ordinary values; only a path that cannot be worked out makes a command fail.
 */
#include "whisper/whisper_commands.h"

#include "framework/try.h"
#include "whisper/whisper.h"

#include "framework/text.h"

#include <system_error>

namespace tovi {

namespace fs = std::filesystem;

framework::CommandResult check_whisper_available(framework::CommandArgs const& args)
{
    WhisperPaths paths { TRY(whisper_binary_path(args.app())), TRY(whisper_model_path(args.app())) };
    return nlohmann::ordered_json(find_missing_file(paths) == MissingRecognizerFile::None);
}

framework::CommandResult get_model_info(framework::CommandArgs const& args)
{
    auto model = TRY(whisper_model_path(args.app()));
    bool const available = path_exists(model);
    std::error_code error;
    auto size = fs::file_size(model, error);
    // On failure file_size returns the largest value of its type, which must not reach the page as
    // a size, so a missing model reports 0.
    if (error)
        size = 0;
    nlohmann::ordered_json info;
    info["name"] = WHISPER_MODEL_NAME;
    info["path"] = framework::text::decode_lossy(model.native());
    info["size"] = static_cast<std::uint64_t>(size);
    info["available"] = available;
    return info;
}

}

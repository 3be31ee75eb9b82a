/*
 * Reports whether the batch recognizer can be used and describes its model file. Missing files are
 * a normal answer here, not an error; only a failure to work out the paths makes a command fail.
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
    auto binary = TRY(whisper_binary_path(args.app()));
    auto model = TRY(whisper_model_path(args.app()));
    std::error_code error;
    bool const available = fs::exists(binary, error) && fs::exists(model, error);
    return nlohmann::ordered_json(available);
}

framework::CommandResult get_model_info(framework::CommandArgs const& args)
{
    auto model = TRY(whisper_model_path(args.app()));
    std::error_code error;
    bool const available = fs::exists(model, error);
    // For a missing file this call sets error and returns the largest possible value, so the size
    // is replaced by 0 before it is reported.
    auto size = fs::file_size(model, error);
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

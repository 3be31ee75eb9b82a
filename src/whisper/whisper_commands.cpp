#include "whisper/whisper_commands.h"

#include "whisper/whisper.h"

#include "framework/text.h"

#include <system_error>

namespace tovi {

namespace fs = std::filesystem;

framework::CommandResult check_whisper_available(framework::CommandArgs const& args)
{
    auto binary = whisper_binary_path(args.app());
    if (!binary)
        return std::unexpected(binary.error());
    auto model = whisper_model_path(args.app());
    if (!model)
        return std::unexpected(model.error());
    std::error_code error;
    bool const available = fs::exists(*binary, error) && fs::exists(*model, error);
    return nlohmann::ordered_json(available);
}

framework::CommandResult get_model_info(framework::CommandArgs const& args)
{
    auto model = whisper_model_path(args.app());
    if (!model)
        return std::unexpected(model.error());
    std::error_code error;
    bool const available = fs::exists(*model, error);
    auto size = fs::file_size(*model, error);
    if (error)
        size = 0;
    nlohmann::ordered_json info;
    info["name"] = WHISPER_MODEL_NAME;
    info["path"] = framework::text::decode_lossy(model->native());
    info["size"] = static_cast<std::uint64_t>(size);
    info["available"] = available;
    return info;
}

}

#include "database/database_commands.h"

// Placeholders until this module lands.
namespace tovi {

framework::CommandResult add_transcription(framework::CommandArgs const&)
{
    return std::unexpected(std::string("add_transcription is not available yet"));
}

framework::CommandResult get_transcription(framework::CommandArgs const&)
{
    return std::unexpected(std::string("get_transcription is not available yet"));
}

framework::CommandResult get_transcriptions(framework::CommandArgs const&)
{
    return std::unexpected(std::string("get_transcriptions is not available yet"));
}

framework::CommandResult update_transcription(framework::CommandArgs const&)
{
    return std::unexpected(std::string("update_transcription is not available yet"));
}

framework::CommandResult delete_transcription(framework::CommandArgs const&)
{
    return std::unexpected(std::string("delete_transcription is not available yet"));
}

framework::CommandResult get_transcription_count(framework::CommandArgs const&)
{
    return std::unexpected(std::string("get_transcription_count is not available yet"));
}

framework::CommandResult get_transcription_stats(framework::CommandArgs const&)
{
    return std::unexpected(std::string("get_transcription_stats is not available yet"));
}

framework::CommandResult export_transcriptions_csv(framework::CommandArgs const&)
{
    return std::unexpected(std::string("export_transcriptions_csv is not available yet"));
}

}

#include "database/database_commands.h"

#include "database/csv_export.h"
#include "database/queries.h"
#include "framework/dialog.h"
#include "framework/log.h"
#include "framework/try.h"
#include "platform/file_system.h"

namespace tovi {

namespace reader = framework::json_reader;

namespace {

constexpr std::string_view DATABASE_TARGET = "tovi_desktop_lib::database";

// Calls write only on success, so the writers below never have to deal with a failed query.
template<typename T, typename Write>
framework::CommandResult answer(std::expected<T, std::string> result, Write write)
{
    if (!result)
        return std::unexpected(result.error());
    return write(*result);
}

}

framework::CommandResult add_transcription(framework::CommandArgs const& args)
{
    auto record = TRY(args.required("transcription", read_transcription_arg));
    framework::log_debug(DATABASE_TARGET, "[database] add_transcription: {}", record.id);
    return answer(db_insert_transcription(record), [](std::string const& id) { return framework::CommandResult(id); });
}

framework::CommandResult get_transcription(framework::CommandArgs const& args)
{
    auto id = TRY(args.required_string("id"));
    // An unknown id is answered with null, not with an error.
    return answer(db_get_transcription(id), [](std::optional<TranscriptionRecord> const& record) {
        return framework::CommandResult(record ? serialize_transcription_record(*record) : Json(nullptr));
    });
}

framework::CommandResult get_transcriptions(framework::CommandArgs const& args)
{
    // Absent arguments stay empty here; build_page_statements fills in the defaults.
    PageArguments page;
    page.limit = TRY(args.optional("limit", reader::read_i32));
    page.offset = TRY(args.optional("offset", reader::read_i32));
    page.query = TRY(args.optional("query", reader::read_string));
    page.sort_by = TRY(args.optional("sortBy", reader::read_string));
    page.sort_order = TRY(args.optional("sortOrder", reader::read_string));
    page.favorite = TRY(args.optional("favorite", reader::read_bool));
    return answer(db_transcriptions_page(page),
                  [](TranscriptionPage const& result) { return framework::CommandResult(serialize_transcription_page(result)); });
}

framework::CommandResult update_transcription(framework::CommandArgs const& args)
{
    auto id = TRY(args.required_string("id"));
    auto updates = TRY(args.required("updates", read_updates_arg));
    // The reply is false when the update sets no field or no row has this id.
    return answer(db_update_transcription(id, updates), [](bool changed) { return framework::CommandResult(changed); });
}

framework::CommandResult delete_transcription(framework::CommandArgs const& args)
{
    auto id = TRY(args.required_string("id"));
    // The reply is false when there was no such row, so deleting twice is not an error.
    return answer(db_delete_transcription(id), [](bool deleted) { return framework::CommandResult(deleted); });
}

framework::CommandResult get_transcription_count(framework::CommandArgs const&)
{
    return answer(db_count_transcriptions(), [](std::int32_t count) { return framework::CommandResult(count); });
}

framework::CommandResult get_transcription_stats(framework::CommandArgs const&)
{
    return answer(db_transcription_stats(),
                  [](TranscriptionStats const& stats) { return framework::CommandResult(serialize_transcription_stats(stats)); });
}

framework::CommandResult export_transcriptions_csv(framework::CommandArgs const& args)
{
    // The lock is held only inside this call, so the history stays usable while the dialog is open.
    auto rows = TRY(db_export_rows());
    if (rows.empty())
        return serialize_export_result({ false, std::nullopt, std::nullopt, std::string("No transcriptions to export") });

    auto const& save_dialog = args.app().context().services.save_dialog;
    if (!save_dialog)
        return std::unexpected(std::string("no dialog is available"));
    auto choice = TRY(save_dialog(export_dialog_options(std::time(nullptr))));
    if (!choice)
        return serialize_export_result({ false, std::nullopt, true, std::nullopt });

    auto const text = build_csv(rows);
    auto const& location = *choice;
    if (!location.path)
        return std::unexpected(std::string("Invalid file path selected"));
    if (auto written = platform::write_file(*location.path, text); !written)
        return std::unexpected(fmt::format("Failed to write CSV: {}", written.error()));

    auto const count = static_cast<std::int32_t>(rows.size());
    framework::log_info(DATABASE_TARGET, "[database] Exported {} transcriptions to CSV", count);
    return serialize_export_result({ true, count, std::nullopt, std::nullopt });
}

}

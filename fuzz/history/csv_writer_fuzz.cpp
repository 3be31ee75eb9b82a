// The CSV writer on rows cut from arbitrary bytes: the file always reads back, with the
// usual quoting rules, into the header and one record of nine fields per row whose texts
// are the row's own.
#include "database/csv_export.h"
#include "fuzz_check.h"
#include "test_support/csv_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool g_accepted = false;

}

std::vector<std::string> fuzz_seeds()
{
    return { std::string("a\x1f" "b\x1e", 4), std::string("x,y\x1f\"q\"\n\x1f\x01\x02\x03\x04\x05\x06\x07\x08\x1e", 21),
             std::string("\r\x1f\r\n\x1e" "id\x1ftext", 12) };
}

bool fuzz_last_input_accepted() { return g_accepted; }

// Rows are separated by 0x1e, fields by 0x1f: id, text, then eight bytes of created_at
// and one byte of flags choosing the optional values.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    std::vector<tovi::ExportRow> rows;
    std::size_t start = 0;
    while (start <= input.size() && rows.size() < 64) {
        auto end = input.find('\x1e', start);
        auto chunk = input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        tovi::ExportRow row;
        auto split = chunk.find('\x1f');
        row.id = std::string(chunk.substr(0, split));
        auto rest = split == std::string_view::npos ? std::string_view() : chunk.substr(split + 1);
        auto text_end = rest.find('\x1f');
        row.text = std::string(rest.substr(0, text_end));
        auto tail = text_end == std::string_view::npos ? std::string_view() : rest.substr(text_end + 1);
        std::int64_t created = 0;
        std::memcpy(&created, tail.data(), std::min<std::size_t>(tail.size(), sizeof created));
        row.created_at = created;
        unsigned const flags = tail.size() > 8 ? static_cast<unsigned char>(tail[8]) : 0;
        if (flags & 1)
            row.model = row.text;
        if (flags & 2)
            row.audio_duration = static_cast<double>(created) / 997.0;
        row.is_favorite = static_cast<std::int32_t>(flags >> 5) - 2;
        rows.push_back(row);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    auto const text = tovi::build_csv(rows);
    auto const records = tovi::test::parse_csv(text);
    fuzz_check(records.size() == rows.size() + 1, "one record per row after the header", input);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto const& fields = records[index + 1];
        fuzz_check(fields.size() == 9, "nine fields per record", input);
        fuzz_check(fields[0] == rows[index].id && fields[1] == rows[index].text, "id and text read back", input);
        fuzz_check(fields[2] == tovi::format_timestamp(rows[index].created_at), "the date reads back", input);
        fuzz_check(fields[8] == (rows[index].is_favorite == 1 ? "Yes" : "No"), "the favourite column", input);
    }
    g_accepted = rows.size() > 1;
    return 0;
}

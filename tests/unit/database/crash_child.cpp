// Opens the history in $XDG_DATA_HOME and adds transcriptions through the command until
// it is killed, writing each answered id to standard output.
#include "database/database.h"
#include "database/database_commands.h"
#include "test_support/null_app.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// The prefix keeps the ids of successive runs apart in one database: run0-0, run0-1, then run1-0.
// Exit status 2 means that the history did not open, 3 a refused insert and 4 a failed write to
// standard output.
int main(int argc, char** argv)
{
    std::string const prefix = argc > 1 ? argv[1] : "run";
    tovi::test::NullApp app;
    if (auto opened = tovi::init_database(app); !opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 2;
    }
    for (long index = 0;; ++index) {
        auto id = prefix + "-" + std::to_string(index);
        nlohmann::ordered_json args { { "transcription",
                                        { { "id", id }, { "text", "crash test entry " + std::to_string(index) },
                                          { "created_at", index }, { "is_favorite", index % 2 == 0 } } } };
        tovi::framework::CommandArgs command("add_transcription", args, "main", app);
        auto answer = tovi::add_transcription(command);
        if (!answer) {
            std::fprintf(stderr, "%s\n", answer.error().c_str());
            return 3;
        }
        auto line = answer->get<std::string>() + "\n";
        // The id goes out only after its insert was answered, and through write() instead of
        // stdio, so a kill cannot strand it in a buffer of this process.
        if (::write(STDOUT_FILENO, line.data(), line.size()) < 0)
            return 4;
    }
}

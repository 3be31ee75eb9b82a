#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovi::framework {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot; "*" matches every file
};

struct SaveDialogOptions {
    std::string title;
    std::string file_name; // proposed name
    std::vector<DialogFilter> filters;
};

// Where the user chose to save: a file-system path, or a location that is none (a URI of
// a remote or virtual folder).
struct SaveLocation {
    std::optional<std::filesystem::path> path;
    std::string uri;
};

// Nothing when the user closed the dialog without a choice.
using SaveDialogResult = std::expected<std::optional<SaveLocation>, std::string>;
// Shows the system's save dialog and waits for the choice (the application context's
// services carry the desktop's).
using SaveDialogFunction = std::function<SaveDialogResult(SaveDialogOptions const&)>;

}

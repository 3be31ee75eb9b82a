#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The versions that the updater compares: the installed one and the one an update
// description offers, ordered as semantic versions.
namespace tovi::framework::updater {

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::string pre_release; // empty for a release; a release is newer than its pre-releases

    std::strong_ordering operator<=>(Version const& other) const;
    bool operator==(Version const& other) const = default;
};

// "1.2.3", "v1.2.3", "1.2.3-beta.1", "1.2.3+build" (build metadata is ignored).
std::optional<Version> parse_version(std::string_view text);

// False also when either text is not a semantic version.
bool is_newer(std::string_view candidate, std::string_view current);

}

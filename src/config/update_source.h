#pragma once

#include <string>
#include <vector>

namespace tovi::config {

// Where the updater asks for a newer version, in the order it asks, and the minisign public
// key (base64 of the key file) its packages must be signed with.
struct UpdateSource {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

// The build's own update source. It lives alone in its translation unit so that a build
// of the program meant for tests can link another in its place.
UpdateSource update_source();

}

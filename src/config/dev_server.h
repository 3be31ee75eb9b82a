#pragma once

#include <optional>
#include <string>

namespace tovi::config {

// The development server that a development build loads both windows from ("http://" host
// ":" port, no path). A released build has none: it serves, navigates to and answers the
// bridge for nothing but its own origin. The address lives alone in its translation unit, a
// switch made when compiling, so that only the development build links one in.
std::optional<std::string> development_server();

}

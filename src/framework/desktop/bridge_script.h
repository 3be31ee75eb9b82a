#pragma once

#include <cstddef>
#include <string_view>

namespace tovi::framework::desktop {

// The page side of the bridge (bridge.js beside this header), compiled in by the build.
std::string_view bridge_script();

}

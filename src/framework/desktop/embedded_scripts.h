#pragma once

#include <string_view>

namespace tovi::framework::desktop {

// The scripts installed in every page, compiled in by the build from the .js files beside
// this header: the page side of the bridge (bridge.js), its relay to the message handler
// (bridge_relay.js) and the drag region (drag_region.js).
std::string_view bridge_script();
std::string_view bridge_relay_script();
std::string_view drag_region_script();

}

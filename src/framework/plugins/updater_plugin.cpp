#include "framework/plugins/updater_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UnavailablePlugin>("updater"); }

}

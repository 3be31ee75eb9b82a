#include "framework/plugins/global_shortcut_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_global_shortcut_plugin() { return std::make_unique<UnavailablePlugin>("global-shortcut"); }

}

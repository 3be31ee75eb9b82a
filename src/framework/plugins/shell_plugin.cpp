#include "framework/plugins/shell_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<UnavailablePlugin>("shell"); }

}

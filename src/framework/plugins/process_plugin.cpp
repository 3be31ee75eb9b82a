#include "framework/plugins/process_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<UnavailablePlugin>("process"); }

}

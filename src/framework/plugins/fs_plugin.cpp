#include "framework/plugins/fs_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<UnavailablePlugin>("fs"); }

}

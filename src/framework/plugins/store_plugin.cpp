#include "framework/plugins/store_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<UnavailablePlugin>("store"); }

}

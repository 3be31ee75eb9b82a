#include "framework/plugins/dialog_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<UnavailablePlugin>("dialog"); }

}

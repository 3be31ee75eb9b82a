#include "framework/plugins/clipboard_manager_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_clipboard_manager_plugin() { return std::make_unique<UnavailablePlugin>("clipboard-manager"); }

}

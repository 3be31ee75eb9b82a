#include "framework/plugins/notification_plugin.h"

#include "framework/plugins/unavailable_plugin.h"

namespace tovi::framework {

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<UnavailablePlugin>("notification"); }

}

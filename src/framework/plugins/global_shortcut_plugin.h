#pragma once

#include "framework/plugin.h"

#include <memory>

namespace tovi::framework {

std::unique_ptr<Plugin> make_global_shortcut_plugin();

}

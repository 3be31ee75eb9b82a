#pragma once

#include "framework/plugin.h"

namespace tovi::framework {

// The framework's plugins in their set-up order: log, shell, fs, dialog, notification,
// clipboard-manager, process, os, store, global-shortcut, updater.
PluginList make_plugins();

}

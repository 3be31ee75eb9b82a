/*
 * Builds the list of the framework's plugins, which owns each of them, in the order in which they
 * are set up.
 */
#include "framework/plugins/registry.h"

#include "framework/plugins/clipboard_manager_plugin.h"
#include "framework/plugins/dialog_plugin.h"
#include "framework/plugins/fs_plugin.h"
#include "framework/plugins/global_shortcut_plugin.h"
#include "framework/plugins/log_plugin.h"
#include "framework/plugins/notification_plugin.h"
#include "framework/plugins/os_plugin.h"
#include "framework/plugins/process_plugin.h"
#include "framework/plugins/shell_plugin.h"
#include "framework/plugins/store_plugin.h"
#include "framework/plugins/updater_plugin.h"

namespace tovi::framework {

PluginList make_plugins()
{
    PluginList plugins;
    // Log goes first, so that its setup opens the log file, if the program's start has not, ahead
    // of the setups below.
    plugins.push_back(make_log_plugin());
    plugins.push_back(make_shell_plugin());
    plugins.push_back(make_fs_plugin());
    plugins.push_back(make_dialog_plugin());
    plugins.push_back(make_notification_plugin());
    plugins.push_back(make_clipboard_manager_plugin());
    plugins.push_back(make_process_plugin());
    plugins.push_back(make_os_plugin());
    plugins.push_back(make_store_plugin());
    // The system's key grabs are made here and handed over, so the plugin owns them.
    plugins.push_back(make_global_shortcut_plugin(platform::make_system_key_grabs()));
    plugins.push_back(make_updater_plugin());
    return plugins;
}

}

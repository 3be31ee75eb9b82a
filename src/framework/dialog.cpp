/*
 * Holds the one save dialog function installed for the process and runs it on request, or reports
 * that none is available.
 */
#include "framework/dialog.h"

#include <mutex>

namespace tovi::framework {

namespace {

std::mutex& dialog_mutex()
{
    static std::mutex mutex;
    return mutex;
}

SaveDialogFunction& installed_dialog()
{
    static SaveDialogFunction function;
    return function;
}

}

void set_save_file_dialog(SaveDialogFunction function)
{
    std::lock_guard lock(dialog_mutex());
    installed_dialog() = std::move(function);
}

SaveDialogResult save_file_dialog(SaveDialogOptions const& options)
{
    // The function is copied under the lock and called after its release: a dialog waits for the
    // user, and holding the mutex that long would block every other caller.
    SaveDialogFunction function;
    {
        std::lock_guard lock(dialog_mutex());
        function = installed_dialog();
    }
    if (!function)
        return std::unexpected(std::string("no dialog is available"));
    return function(options);
}

}

#pragma once

#include "framework/dialog.h"
#include "framework/main_thread.h"
#include "framework/plugin.h"

#include <memory>

namespace tovi::framework {

std::unique_ptr<Plugin> make_dialog_plugin();

// The system's save dialog through a GTK file chooser, run on `main_thread` while the
// caller waits.
SaveDialogResult gtk_save_file_dialog(MainThread& main_thread, SaveDialogOptions const& options);

}

#pragma once

#include "framework/dialog.h"
#include "framework/plugin.h"

#include <memory>

namespace tovi::framework {

// Builds the dialog plugin and installs the GTK save dialog behind save_file_dialog().
std::unique_ptr<Plugin> make_dialog_plugin();

// The system's save dialog through a GTK file chooser, run on the main thread while the
// caller waits.
SaveDialogResult gtk_save_file_dialog(SaveDialogOptions const& options);

}

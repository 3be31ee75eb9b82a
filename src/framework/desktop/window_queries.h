#pragma once

#include "framework/command.h"

#include <gtk/gtk.h>
#include <string_view>

namespace tovi::framework::desktop {

// Answers the window query `command` ("plugin:window|COMMAND": title, is_visible, inner_size,
// theme...) for `window`, whose desktop is dark or light as `dark` says. Main thread.
CommandResult answer_window_query(std::string_view command, GtkWindow* window, bool dark);

}

#pragma once

#include "framework/app.h"
#include "framework/tray.h"

namespace tovi {

// The start-up hook, run once on the main thread after the windows exist. An error stops
// the program.
framework::VoidResult setup_app(framework::AppHandle& app);
// The same with the tray built by `tray_builder` instead of the desktop's.
framework::VoidResult setup_app_with_tray(framework::AppHandle& app, framework::TrayIconBuilder const& tray_builder);

}

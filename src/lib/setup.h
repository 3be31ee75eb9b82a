#pragma once

#include "framework/app.h"
#include "framework/tray.h"

#include <string>

namespace tovi {

// The start-up hook, run once on the main thread after the windows exist. An error stops
// the program.
framework::VoidResult setup_app(framework::AppHandle& app);
// The same with the tray built by `tray_builder` instead of the desktop's.
framework::VoidResult setup_app_with_tray(framework::AppHandle& app, framework::TrayIconBuilder const& tray_builder);

// Run on the main thread when the web process of a window's page has died: a recording that
// page started is cancelled (nothing is left to stop it, and the microphone would stay open)
// and the tray that page set goes back to idle, as the page loaded in its place starts idle.
void on_page_lost(framework::AppHandle& app, std::string const& window);

}

#pragma once

#include "framework/app.h"

#include <string>

namespace tovi {

// The start-up hook, run once on the main thread after the windows exist. An error stops
// the program.
framework::VoidResult setup_app(framework::AppHandle& app);

// Run on the main thread when the web process of a window's page has died: a recording that
// page started is cancelled (nothing is left to stop it, and the microphone would stay open)
// and the tray that page set goes back to idle, as the page loaded in its place starts idle.
void on_page_lost(framework::AppHandle& app, std::string const& window);

}

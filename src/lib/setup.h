#pragma once

#include "framework/app.h"

namespace tovi {

// The start-up hook, run once on the main thread after the windows exist. An error stops
// the program.
framework::VoidResult setup_app(framework::AppHandle& app);

}

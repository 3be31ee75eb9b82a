#pragma once

#include "framework/context.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// What an automation session (WebKitWebDriver) is told and given.
struct AutomationTarget {
    std::string name;
    SemanticVersion version;
    // The view the session starts on. Main thread.
    std::function<WebKitWebView*()> first_view;
};

// Lets an automation session drive the web context's views: the session gets the program's
// own windows rather than new ones, so a driver controls the real program.
void allow_automation(WebKitWebContext* web_context, AutomationTarget target);

}

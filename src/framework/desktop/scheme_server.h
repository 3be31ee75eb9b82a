#pragma once

#include "framework/context.h"

#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// Registers the application's own scheme (tovi://) as secure and CORS-enabled and answers
// its requests from the embedded assets, with their content security policy. Requests for
// any host but the own origin's are refused. `context` must outlive the web context.
void serve_own_scheme(WebKitWebContext* web_context, ApplicationContext const& context);

}

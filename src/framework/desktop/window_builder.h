#pragma once

#include "framework/context.h"

#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// What every window's web view is built with.
struct WebViewOptions {
    WebKitWebContext* web_context { nullptr };
    // Whether an automation session may drive the view.
    bool automation { false };
    // The content security policy of the development server's pages; null for the embedded
    // pages, which bring their own in each response.
    char const* development_policy { nullptr };
    // Decides which pages the view may navigate to; must outlive the view.
    PermissionGrant const* grant { nullptr };
};

struct BuiltWindow {
    GtkWidget* window;
    WebKitWebView* view;
};

// A top-level window as `definition` describes it, holding its web view, both not shown
// and nothing loaded yet. The view refuses navigation away from the application's pages
// and new windows, and closing the page destroys the window. Main thread.
BuiltWindow build_window(WindowDefinition const& definition, WebViewOptions const& options);

// The address of a window's page: below the development server in a development build,
// below the application's own origin otherwise.
std::string page_address(WindowDefinition const& definition, std::optional<std::string> const& dev_url);

}

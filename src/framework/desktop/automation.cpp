/*
 * Lets WebKit automation sessions work on the program's own views. One heap copy of the target
 * serves both signals: when a session starts, it is told the name and version, and its later
 * request for a view is answered by calling first_view.
 */
#include "framework/desktop/automation.h"

namespace tovi::framework::desktop {

namespace {

// The session asks for a browsing context to start on.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<AutomationTarget const*>(data)->first_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto const& target = *static_cast<AutomationTarget const*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, target.name.c_str());
    webkit_application_info_set_version(info, guint64(target.version.major), guint64(target.version.minor),
                                        guint64(target.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session only borrows the target, which the context's handler owns; a destroy notify here
    // as well would delete it twice.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), data);
}

}

void allow_automation(WebKitWebContext* web_context, AutomationTarget target)
{
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    // The target lives as long as the web context does.
    auto* held = new AutomationTarget(std::move(target));
    // Deletes the target once GLib drops this handler.
    g_signal_connect_data(web_context, "automation-started", G_CALLBACK(&on_automation_started), held,
                          [](gpointer data, GClosure*) { delete static_cast<AutomationTarget*>(data); },
                          GConnectFlags(0));
}

}

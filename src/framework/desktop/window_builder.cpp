#include "framework/desktop/window_builder.h"

#include "framework/acl.h"
#include "framework/desktop/drag_region.h"
#include "framework/desktop/transparent_window.h"
#include "framework/log.h"

#include <cstdlib>
#include <fmt/format.h>
#include <string_view>

namespace tovi::framework::desktop {

namespace {

constexpr std::string_view TARGET = "tovi::framework";

// Sizes are cast to int, so a fraction is cut off. The definition's label becomes the window role,
// which window managers can use to tell one application's windows apart.
void configure_window(GtkWindow* window, WindowDefinition const& definition)
{
    gtk_window_set_title(window, definition.title.c_str());
    gtk_window_set_role(window, definition.label.c_str());
    gtk_window_set_default_size(window, int(definition.width), int(definition.height));
    // One hint covers both axes, so an axis without a minimum goes in as 0, which sets no lower
    // bound. A definition with only min_width 400 gives 400 by 0.
    if (definition.min_width || definition.min_height) {
        GdkGeometry geometry {};
        geometry.min_width = int(definition.min_width.value_or(0));
        geometry.min_height = int(definition.min_height.value_or(0));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, definition.resizable);
    gtk_window_set_decorated(window, definition.decorations);
    gtk_window_set_keep_above(window, definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, definition.skip_taskbar);
    gtk_window_set_deletable(window, definition.closable);
    // Taking focus when mapped needs both flags: a window that is not focusable must not grab the
    // keyboard on appearing, even if `focus` is set.
    gtk_window_set_focus_on_map(window, definition.focus && definition.focusable);
    gtk_window_set_accept_focus(window, definition.focusable);
    // `shadow`, `maximizable` and `minimizable` have no GTK 3 switch on X11: the window
    // manager draws (or omits) the frame shadow and offers its own buttons.
}

// The two environment variables count by being set at all, whatever their value: TOVI_DEVTOOLS=0
// still turns the developer tools on.
void configure_settings(WebKitWebView* view, WindowDefinition const& definition)
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("TOVI_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("TOVI_CONSOLE") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Works together with the autoplay policy given to the view when it is built; both let sound
    // start without a gesture.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // The pages are small and mostly still: drawn without the engine's GL compositing they
    // look the same, and the window shows half a second sooner where GL is software.
    // A transparent page is the exception: drawn that way, the engine lays each update over
    // the last one, and what the page clears stays on screen. Composited, its layers are
    // still painted by the processor (see ApplicationBuilder::run): a frame then costs
    // about what it costs drawn the other way.
    webkit_settings_set_hardware_acceleration_policy(settings, definition.transparent
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Returning FALSE leaves the decision to WebKit's default handling; TRUE says it was settled here,
// so each TRUE follows an explicit ignore. `data` is the permission grant and is dereferenced
// unchecked, so it must not be null.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    // Links and scripts that ask for a new window are refused whatever their address, even one of
    // the application's own pages.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The cast holds because responses and new windows have already returned, which leaves
    // navigation actions.
    auto* navigation
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    // The view borrows the request's own string, which is enough for the length of this callback.
    std::string_view const uri = webkit_uri_request_get_uri(request);
    if (acl::is_app_page(*static_cast<PermissionGrant const*>(data), uri) || uri == "about:blank")
        return FALSE;
    log_warn(TARGET, "refused navigation to {}", uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Destroying the top-level window, not just the view, emits the window's "destroy" signal, through
// which WindowSet drops its entry.
void on_close(WebKitWebView* view, gpointer)
{
    if (GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view)))
        gtk_widget_destroy(toplevel);
}

}

// The context, content manager, policies, automation flag and default content security policy are
// construct-only properties of the view, hence g_object_new with all of them at once. They cannot
// be changed on a finished view.
BuiltWindow build_window(WindowDefinition const& definition, WebViewOptions const& options)
{
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    configure_window(window, definition);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // A page may start a sound from a global shortcut, with no gesture in the page; only the
    // program's own pages are ever loaded, so they may play sound unasked.
    WebKitWebsitePolicies* policies
        = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", options.web_context,
                                                       "user-content-manager", manager, "website-policies", policies,
                                                       "is-controlled-by-automation", gboolean(options.automation),
                                                       "default-content-security-policy", options.development_policy,
                                                       nullptr));
    // The view holds its own references to the policies and the manager, so the local ones are
    // given up once they are no longer needed here.
    g_object_unref(policies);
    install_drag_region(manager, view, window);
    g_object_unref(manager);
    configure_settings(view, definition);

    if (definition.transparent) {
        // WebKit otherwise paints an opaque white background behind the page, which would hide
        // whatever lies beneath the window.
        GdkRGBA const clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(view, &clear);
        make_transparent(window, GTK_WIDGET(view));
    }
    // GTK shrinks a window that is not resizable to the size its content asks for and disregards
    // the default size, so the view itself has to request the defined size.
    if (!definition.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(view), int(definition.width), int(definition.height));

    // The const_cast is there because signal data is a plain gpointer; the callback casts it back
    // to const and does not modify the grant.
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy),
                     const_cast<PermissionGrant*>(options.grant));
    g_signal_connect(view, "close", G_CALLBACK(&on_close), nullptr);
    // The container sinks the view's floating reference and so owns it from here on. The returned
    // pointers are borrowed: destroying the window also destroys the view.
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
    return { widget, view };
}

// One leading slash of the definition's url is dropped because the format supplies its own:
// "/settings" and "settings" both end in "/settings", and an empty url gives the origin followed
// by "/". A development address should therefore come without a trailing slash.
std::string page_address(WindowDefinition const& definition, std::optional<std::string> const& dev_url)
{
    return fmt::format("{}/{}", dev_url ? std::string_view(*dev_url) : acl::OWN_ORIGIN,
                       std::string_view(definition.url).substr(definition.url.starts_with('/') ? 1 : 0));
}

}

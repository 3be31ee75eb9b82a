/*
 * Answers page requests for the application's own scheme from the embedded assets.
 * serve_own_scheme registers the scheme and its handler with the web context. For each request the
 * handler checks the origin, asks assets::serve for a response and hands WebKit the body as a
 * memory stream with status and headers.
 */
#include "framework/desktop/scheme_server.h"

#include "framework/acl.h"
#include "framework/asset_server.h"

#include <libsoup/soup.h>
#include <string>
#include <string_view>

namespace tovi::framework::desktop {

namespace {

constexpr char const* OWN_SCHEME = "tovi";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& context = *static_cast<ApplicationContext const*>(data);
    std::string_view const uri = webkit_uri_scheme_request_get_uri(request);
    // The scheme alone does not settle the host, so the whole origin is checked before an asset is
    // looked up.
    if (!acl::is_own_origin(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto response = assets::serve(context.assets, context.config.content_security_policy, uri);
    // The body moves to the heap because WebKit may read the stream after this function returns.
    // The GBytes points into the string and deletes it with its last reference, which avoids a
    // second copy.
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, guint(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    if (response.content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", response.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    // The request holds the answer, the answer the stream and the stream the bytes, so only the
    // local references go here.
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}

void serve_own_scheme(WebKitWebContext* web_context, ApplicationContext const& context)
{
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, OWN_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, OWN_SCHEME);
    // The handler gets the context as a borrowed pointer, with no destroy notification, and casts
    // it back to const.
    webkit_web_context_register_uri_scheme(web_context, OWN_SCHEME, &on_scheme_request,
                                           const_cast<ApplicationContext*>(&context), nullptr);
}

}

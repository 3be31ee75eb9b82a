#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovi::framework {

struct HttpRequest {
    std::string url;
    // Sent with lower-case names.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string user_agent;
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpResponse {
    long status { 0 };
};

// Receives each piece of the body, with the length the server announced for the whole body
// where it did; answering false ends the transfer, which then fails.
using HttpBodySink = std::function<bool(std::string_view piece, std::optional<std::uint64_t> content_length)>;

// One GET over HTTP or HTTPS, following redirects. A server that sends less than a kibibyte
// a second for a minute ends the transfer, as does an error status, and the request's
// timeout when it has one.
std::expected<HttpResponse, std::string> http_get(HttpRequest const& request, HttpBodySink const& on_body);

}

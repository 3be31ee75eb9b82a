#include "framework/plugins/http_client.h"

#include "framework/runtime.h"
#include "framework/text.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/socket.h>

namespace tovi::framework {

namespace {

// libcurl's process-wide set-up, done once before the first handle; never undone, since
// a transfer may still run on another thread while the process exits.
constinit std::once_flag CURL_STARTED;

// A host that sends fewer bytes than this a second for a whole minute has stalled, and the
// transfer ends: a trickle of a few bytes a second passes any lower floor and would hold the
// transfer for days.
constexpr long STALLED_BELOW_BYTES_PER_SECOND = 1024;
constexpr long STALL_SECONDS = 60;

// Ties the header list to the handle, so that an early return from http_get frees both. libcurl
// keeps a pointer to the list without copying it, which is why the list must live until the
// transfer is over. A copy would free both twice, hence the deleted copies.
struct CurlHandle {
    CURL* handle { nullptr };
    curl_slist* headers { nullptr };
    CurlHandle()
    {
        std::call_once(CURL_STARTED, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        handle = curl_easy_init();
    }
    ~CurlHandle()
    {
        curl_slist_free_all(headers);
        if (handle)
            curl_easy_cleanup(handle);
    }
    CurlHandle(CurlHandle const&) = delete;
    CurlHandle& operator=(CurlHandle const&) = delete;
};

struct Transfer {
    CURL* handle;
    HttpBodySink const* sink;
};

// libcurl ends the transfer with a write error when the count returned differs from the count it
// handed over, so 0 carries the sink's refusal back.
std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    auto const length = size * count;
    std::optional<std::uint64_t> content_length;
    curl_off_t announced = -1;
    // libcurl reports -1 for an unknown length, while 0 is a real one; the sink gets an empty
    // optional just for the former.
    if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
        content_length = static_cast<std::uint64_t>(announced);
    return (*transfer->sink)(std::string_view(data, length), content_length) ? length : 0;
}

// The HTTP client opens its sockets inheritable; these are close-on-exec, so that a program
// started during a transfer gets none of them.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address)
{
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}

std::expected<HttpResponse, std::string> http_get(HttpRequest const& request, HttpBodySink const& on_body)
{
    CurlHandle curl;
    if (!curl.handle)
        return std::unexpected(std::string("the HTTP client could not be started"));
    for (auto const& [name, value] : request.headers) {
        auto line = fmt::format("{}: {}", text::to_ascii_lower(name), value);
        if (line.find_first_of("\r\n") != std::string::npos)
            return std::unexpected(fmt::format("the request header {} holds a line break", name));
        curl.headers = curl_slist_append(curl.headers, line.c_str());
    }
    Transfer transfer { curl.handle, &on_body };
    curl_easy_setopt(curl.handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl.handle, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
    curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(curl.handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_LIMIT, STALLED_BELOW_BYTES_PER_SECOND);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
    if (request.timeout)
        curl_easy_setopt(curl.handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, write_chunk);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &transfer);
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, error_text);

    CURLcode result;
    {
        // The transfer waits on the network, however long the host takes: on a worker of the
        // runtime another stands in meanwhile, so the other commands keep their workers.
        Runtime::Waiting waiting;
        result = curl_easy_perform(curl.handle);
    }
    HttpResponse response;
    curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &response.status);
    if (result == CURLE_PARTIAL_FILE)
        return std::unexpected(fmt::format("the download from {} was cut short", request.url));
    if (result != CURLE_OK)
        return std::unexpected(
            fmt::format("request to {} failed: {}", request.url, *error_text ? error_text : curl_easy_strerror(result)));
    return response;
}

}

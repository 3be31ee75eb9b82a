#pragma once

#include "framework/command.h"
#include "framework/main_thread.h"

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// Keeps the bytes of a reply that go in parts, on the thread that answers; answers the
// reply's text.
using ByteParker = std::function<std::string(nlohmann::ordered_json::binary_t)>;

// A reply to one page request: delivered once, on the main thread, to the calling view only.
// When every copy of the handle is dropped unanswered, the caller is told instead of being
// left waiting. May be answered and dropped on any thread.
class PendingReply {
public:
    PendingReply(MainThread& main_thread, WebKitScriptMessageReply* reply, JSCContext* context, ByteParker park_bytes);
    ~PendingReply();
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;

    void answer(CommandResult result);

private:
    void deliver_on_main(CommandResult result);

    MainThread& m_main_thread;
    std::atomic<bool> m_answered { false };
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    ByteParker m_park_bytes;
};

}

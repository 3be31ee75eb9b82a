#include "framework/desktop/pending_reply.h"

#include "framework/desktop/byte_transfers.h"
#include "framework/desktop/page_scripts.h"
#include "framework/base64.h"

namespace tovi::framework::desktop {

namespace {

using Json = nlohmann::ordered_json;

// Bytes (a file's content) travel as base64, which never starts like the JSON envelope,
// and the bridge script turns them into a Uint8Array: as a JSON array of numbers they took
// some twenty times their size on the way. The engine's replies carry no ArrayBuffer.

void return_text(WebKitScriptMessageReply* reply, JSCContext* context, std::string text)
{
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    std::string().swap(text);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

void release(WebKitScriptMessageReply* reply, JSCContext* context)
{
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

}

PendingReply::PendingReply(MainThread& main_thread, WebKitScriptMessageReply* reply, JSCContext* context,
                           ByteParker park_bytes)
    : m_main_thread(main_thread)
    , m_reply(webkit_script_message_reply_ref(reply))
    , m_context(JSC_CONTEXT(g_object_ref(context)))
    , m_park_bytes(std::move(park_bytes))
{
}

PendingReply::~PendingReply()
{
    if (!m_answered.exchange(true))
        deliver_on_main(std::unexpected(std::string("the command ended without a reply")));
}

void PendingReply::answer(CommandResult result)
{
    if (m_answered.exchange(true))
        return;
    deliver_on_main(std::move(result));
}

// The reply and its script context are held until the text is returned, and let go on the
// main thread, which owns them. The text is queued there even when the answer is given on
// the main thread: what the request sent before its answer (a page's emit, whose event is
// queued for every page) reaches the pages first.
void PendingReply::deliver_on_main(CommandResult result)
{
    auto* reply = std::exchange(m_reply, nullptr);
    auto* context = std::exchange(m_context, nullptr);
    if (!reply)
        return;
    std::string text;
    if (result && result->is_binary() && result->get_binary().size() > BYTES_PART_SIZE) {
        // Kept where they were made: bytes past the page's bound go at once, rather than
        // waiting in the main thread's queue with every other reply's bytes.
        text = m_park_bytes(std::move(result->get_binary()));
    } else if (result && result->is_binary()) {
        text = encode_base64(result->get_binary());
    } else {
        Json envelope = Json::object();
        if (result)
            envelope["ok"] = std::move(*result);
        else
            envelope["error"] = std::move(result.error());
        text = page_json(envelope);
    }
    result = Json();
    m_main_thread.dispatch([reply, context, text = std::move(text)]() mutable {
        return_text(reply, context, std::move(text));
        release(reply, context);
    });
}

}

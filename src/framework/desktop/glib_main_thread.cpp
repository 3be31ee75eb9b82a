/*
 * Queues each job as a one-shot idle source on the default GLib main context, so a job posted from
 * another thread runs where that context is iterated.
 */
#include "framework/desktop/glib_main_thread.h"

#include "framework/log.h"

#include <exception>
#include <glib.h>

namespace tovi::framework::desktop {

GlibMainThread::GlibMainThread()
    : m_thread(std::this_thread::get_id())
{
}

void GlibMainThread::dispatch(std::function<void()> job)
{
    auto* heap_job = new std::function<void()>(std::move(job));
    // An idle source at default priority: jobs run in the order posted and are not starved
    // by redraws.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<std::function<void()>*>(data);
            // An exception must not leave this callback, or it would unwind through GLib's C
            // frames.
            try {
                (*job)();
            } catch (std::exception const& error) {
                log_error("tovi::framework", "a main-thread job failed: {}", error.what());
            } catch (...) {
                log_error("tovi::framework", "a main-thread job failed");
            }
            return G_SOURCE_REMOVE;
        },
        heap_job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    // The context took its own reference on attach; removing the source after its run deletes the
    // job.
    g_source_unref(source);
}

}

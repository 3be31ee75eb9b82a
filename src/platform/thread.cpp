/*
 * Runs a callable on a new pthread with a requested stack size while the caller blocks until it
 * ends.
 */
#include "platform/thread.h"

#include <pthread.h>

namespace tovi::platform {

namespace {

struct ThreadStart {
    char const* name;
    std::function<void()> const* body;
};

void* thread_entry(void* data)
{
    auto const* start = static_cast<ThreadStart const*>(data);
    pthread_setname_np(pthread_self(), start->name);
    (*start->body)();
    return nullptr;
}

}

bool run_on_thread_with_stack(std::size_t stack_size, char const* name, std::function<void()> const& body)
{
    // Holds only pointers; the join below keeps this frame, and so the record and body, alive
    // while the thread uses them.
    ThreadStart start { name, &body };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_t thread;
    bool const started = pthread_attr_setstacksize(&attributes, stack_size) == 0
                         && pthread_create(&thread, &attributes, &thread_entry, &start) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

}

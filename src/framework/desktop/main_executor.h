#pragma once

#include "framework/runtime.h"

#include <glib.h>
#include <thread>

namespace tovi::framework::desktop {

// Runs posted jobs on the thread that owns the default GLib main context (the GTK loop).
class GlibMainExecutor final : public MainExecutor {
public:
    // Takes the calling thread as the main thread.
    GlibMainExecutor();

    void post(std::function<void()> job) override;
    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

private:
    std::thread::id m_main_thread;
};

}

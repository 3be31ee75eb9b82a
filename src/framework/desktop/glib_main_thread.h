#pragma once

#include "framework/main_thread.h"

#include <thread>

namespace tovi::framework::desktop {

// The main thread of a GTK program: its jobs run from the default GLib main context, the
// one the GTK loop runs.
class GlibMainThread final : public MainThread {
public:
    // Takes the calling thread as the main thread.
    GlibMainThread();

    void dispatch(std::function<void()> job) override;
    bool is_current() const override { return std::this_thread::get_id() == m_thread; }

private:
    std::thread::id m_thread;
};

}

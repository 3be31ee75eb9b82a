#pragma once

#include "framework/main_thread.h"

namespace tovi::test {

// A main thread for tests without an event loop: every thread counts as the main thread, so
// each job runs at once on the thread that hands it over.
class CallingThread final : public framework::MainThread {
public:
    void dispatch(std::function<void()> job) override { job(); }
    bool is_current() const override { return true; }
};

}

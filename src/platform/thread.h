#pragma once

#include <cstddef>
#include <functional>

namespace tovi::platform {

// Runs `body` on a thread of its own with a stack of `stack_size` bytes, named `name` for the
// system's tools (at most 15 characters), and waits for it to end. False when no such thread
// can be started; `body` has then not run.
bool run_on_thread_with_stack(std::size_t stack_size, char const* name, std::function<void()> const& body);

}

#pragma once

// The test suite runs every benchmark once with TOVI_BENCH_SHORT=1: each step runs, with one
// round of each figure, so that a benchmark that no longer runs fails the suite. Its figures
// then mean nothing and nothing is asserted on them.

#include <cstdlib>
#include <string_view>

namespace tovi::bench {

inline bool short_mode()
{
    char const* value = std::getenv("TOVI_BENCH_SHORT");
    return value && std::string_view(value) == "1";
}

// `full` normally, one in the short mode.
inline int rounds(int full) { return short_mode() ? 1 : full; }

}

#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// Reports a broken invariant with the input that broke it and stops the run.
inline void fuzz_check(bool holds, char const* what, std::string_view input)
{
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\ninput (%zu bytes): ", what, input.size());
    std::fwrite(input.data(), 1, input.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

#pragma once

#include <expected>
#include <utility>

// Evaluates its argument, a std::expected: on failure the enclosing function returns its
// error; otherwise the expression yields its value (nothing for std::expected<void, E>).
// A GCC statement expression, so that it can stand inside a declaration; variadic, so that
// a braced list's commas need no extra parentheses:
//     auto rows = TRY(db_export_rows());
#define TRY(...)                                                                         \
    ({                                                                                   \
        auto&& try_result_ = (__VA_ARGS__);                                              \
        if (!try_result_) [[unlikely]]                                                   \
            return std::unexpected(std::move(try_result_).error());                      \
        std::move(try_result_).value();                                                  \
    })

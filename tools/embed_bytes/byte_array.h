#pragma once

#include <string>
#include <string_view>

namespace tovi::embed {

// The C++ definition `alignas(8) constexpr unsigned char NAME[] = ...;` holding `bytes`,
// for a generated source that compiles a file into the program. The array ends in one more
// zero, which is not part of the bytes: the generated code names the size itself.
std::string byte_array(std::string_view name, std::string_view bytes);

}

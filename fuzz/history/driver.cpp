// A mutation driver for LLVMFuzzerTestOneInput targets: starts from the target's seeds,
// applies random byte edits and splices, and keeps inputs that the target accepted as new
// seeds. Understands -max_total_time=SECONDS, -runs=N and -seed=N. An invariant broken
// inside the target aborts the process with the input on standard error.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The target supplies these three functions and this driver supplies main. The answer of
// fuzz_last_input_accepted refers to the latest run, so it must be asked for before the next input
// is executed.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
std::vector<std::string> fuzz_seeds();
// True when the last input was "interesting" (it read as a record), so it joins the pool.
bool fuzz_last_input_accepted();

namespace {

std::string mutate(std::string input, std::vector<std::string> const& pool, std::mt19937_64& random)
{
    static char const* const tokens[] = { "\"", ",", ":", "{", "}", "[", "]", "null", "true", "false", "-1", "1e309",
                                          "4294967296", "9223372036854775808", "\\u0000", "\\ud800", "\xff", "\xc3\xa9",
                                          "\n", "\r", " " };
    int const edits = 1 + static_cast<int>(random() % 5);
    for (int edit = 0; edit < edits; ++edit) {
        // The position may equal the size, which is valid for an insert but not for access to a
        // byte. That is why the cases that change or remove bytes test it again.
        std::size_t const at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 6) {
        case 0:
            if (!input.empty() && at < input.size())
                input.erase(at, 1 + random() % 8);
            break;
        case 1:
            input.insert(at, tokens[random() % std::size(tokens)]);
            break;
        case 2:
            if (at < input.size())
                input[at] = static_cast<char>(random() % 256);
            break;
        case 3: {
            // The pool must not be empty, or the remainder would divide by zero. The splice is up
            // to 31 bytes, fewer near the end of the other input.
            auto const& other = pool[random() % pool.size()];
            if (!other.empty()) {
                std::size_t const from = random() % other.size();
                input.insert(at, other.substr(from, random() % 32));
            }
            break;
        }
        case 4:
            // Repeats up to 15 bytes in place: "abcdef" at position 2 with length 3 becomes
            // "abcdecdef".
            if (!input.empty() && at < input.size())
                input.insert(at, input.substr(at, random() % 16));
            break;
        default:
            // Flipping one bit always changes the byte, while the random byte above can equal the
            // old one.
            if (at < input.size())
                input[at] = static_cast<char>(input[at] ^ (1 << (random() % 8)));
        }
    }
    return input;
}

// The name includes the equals sign, so the number starts right after it: "-runs=500" gives 500.
// The first match wins, and text that is not a number gives 0.
long flag(int argc, char** argv, char const* name, long fallback)
{
    auto const length = std::strlen(name);
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], name, length) == 0)
            return std::strtol(argv[index] + length, nullptr, 10);
    }
    return fallback;
}

}

int main(int argc, char** argv)
{
    long const seconds = flag(argc, argv, "-max_total_time=", 10);
    // A negative count means no limit on runs, leaving only the deadline.
    long const runs = flag(argc, argv, "-runs=", -1);
    std::mt19937_64 random(static_cast<std::uint64_t>(flag(argc, argv, "-seed=", 1)));
    auto pool = fuzz_seeds();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long executed = 0;
    // Seeds run unchanged first and are not counted in executed, though their time counts towards
    // the deadline.
    for (auto const& seed : pool)
        LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(seed.data()), seed.size());
    // Both limits are tested only between batches of 256, so -runs=1000 executes 1024 inputs if
    // time allows.
    while ((runs < 0 || executed < runs) && std::chrono::steady_clock::now() < deadline) {
        for (int batch = 0; batch < 256; ++batch, ++executed) {
            auto input = mutate(pool[random() % pool.size()], pool, random);
            LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()), input.size());
            // The cap bounds the pool's memory. Moving the input is fine here because the target
            // has already finished with it.
            if (fuzz_last_input_accepted() && pool.size() < 4096)
                pool.push_back(std::move(input));
        }
    }
    std::printf("done %ld runs, pool %zu inputs\n", executed, pool.size());
    return 0;
}

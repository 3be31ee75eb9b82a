#include "framework/bridge_message.h"
#include "framework/json_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace tovi::framework;

namespace {

// `levels` nested arrays around 1: "[[1]]" is two levels.
std::string nested_arrays(std::size_t levels)
{
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

std::string request_with_args(std::string const& args)
{
    // The arguments are pasted in as raw JSON, without quoting, so they must be valid JSON
    // themselves for the message to be valid.
    return R"({"cmd":"get_settings","args":)" + args + "}";
}

}

TEST(ParseNested, CountsLevelsAndRefusesDeeperTextOrInvalidText)
{
    using json_reader::ParseRefusal;
    struct Case {
        std::string text;
        std::size_t max_depth;
        std::optional<ParseRefusal> refusal;
    };
    // An open array or object counts as one level and a bare scalar as none: {"a":[{"b":1}]} opens
    // an object, an array and an object, so it passes at 3 and is too deep at 2.
    std::vector<Case> const cases {
        { "7", 0, std::nullopt },
        { "[]", 1, std::nullopt },
        { "[[]]", 1, ParseRefusal::TooDeep },
        { R"({"a":[{"b":1}]})", 3, std::nullopt },
        { R"({"a":[{"b":1}]})", 2, ParseRefusal::TooDeep },
        { nested_arrays(128), 128, std::nullopt },
        { nested_arrays(129), 128, ParseRefusal::TooDeep },
        { "[1,", 8, ParseRefusal::Invalid },
        { "", 8, ParseRefusal::Invalid },
        // Deeper than the limit and broken too: refused for its depth, which comes first.
        { std::string(1000, '['), 8, ParseRefusal::TooDeep },
    };
    for (auto const& [text, max_depth, refusal] : cases) {
        auto parsed = json_reader::parse_nested(text, max_depth);
        if (refusal) {
            ASSERT_FALSE(parsed.has_value()) << text.substr(0, 40);
            EXPECT_EQ(parsed.error(), *refusal) << text.substr(0, 40);
        } else {
            ASSERT_TRUE(parsed.has_value()) << text.substr(0, 40);
            EXPECT_EQ(*parsed, nlohmann::ordered_json::parse(text));
        }
    }
}

namespace {

// `count` members "k0".."k{count-1}", with "k{repeat}" once more at the end when asked.
std::string object_of(int count, std::optional<int> repeat = std::nullopt)
{
    std::string text = "{";
    for (int index = 0; index < count; ++index)
        text += fmt::format(R"({}"k{}":{})", index ? "," : "", index, index);
    if (repeat)
        text += fmt::format(R"(,"k{}":"again")", *repeat);
    return text + "}";
}

}

// The library's own reader is the reference: the same members in the same order, and a
// repeated key in its first place with its last value, for objects small and large.
TEST(ParseNested, KeepsTheLibrarysMembersOrderAndRepeatedKeys)
{
    std::vector<std::string> const texts {
        R"({"b":1,"a":2,"b":3})",
        R"({"a":{"x":1},"a":[2,{"y":3,"y":4}],"c":null})",
        R"([{"k":1,"k":{"deep":[1,2]}},{"k":2}])",
        object_of(15, 3),
        object_of(16, 0),
        object_of(17, 16),
        object_of(40, 25),
        object_of(2000),
        "{\"outer\":" + object_of(100, 99) + ",\"outer\":" + object_of(3) + "}",
    };
    for (auto const& text : texts) {
        auto parsed = json_reader::parse_nested(text, 8);
        ASSERT_TRUE(parsed.has_value()) << text.substr(0, 60);
        auto const expected = nlohmann::ordered_json::parse(text);
        EXPECT_EQ(parsed->dump(), expected.dump()) << text.substr(0, 60);
    }
}

TEST(BridgeMessage, DecodesTheCommandAndItsArguments)
{
    auto decoded = decode_bridge_message(R"({"cmd":"get_transcriptions","args":{"limit":5,"query":"x"}})");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->command, "get_transcriptions");
    EXPECT_EQ(decoded->args.dump(), R"({"limit":5,"query":"x"})");

    // Absent and null arguments both decode to an empty object.
    for (auto const* absent : { R"({"cmd":"get_settings"})", R"({"cmd":"get_settings","args":null})" }) {
        auto without = decode_bridge_message(absent);
        ASSERT_TRUE(without.has_value()) << absent;
        EXPECT_EQ(without->args, nlohmann::ordered_json::object()) << absent;
    }
    // Refused alike: empty text, a value that is not an object, a missing or non-string cmd, and
    // an object cut short.
    for (auto const* invalid : { "", "[]", R"({"args":{}})", R"({"cmd":5})", "{\"cmd\":\"x\"", "\"get_settings\"" }) {
        auto refused = decode_bridge_message(invalid);
        ASSERT_FALSE(refused.has_value()) << invalid;
        EXPECT_EQ(refused.error(), "invalid bridge message") << invalid;
    }
}

// The arguments object is one level; {"x": 511 levels} is at the limit. Below and at it the
// arguments arrive whole and can be copied and printed on any thread; beyond it, however far,
// the request is refused with one clear text and nothing deep is ever built.
TEST(BridgeMessage, ArgumentsNestAtMostTheLimit)
{
    std::string const too_deep = "invalid bridge message: the arguments nest deeper than 512 levels";
    // The surrounding object takes one level itself, so MAX_ARGUMENT_DEPTH - 1 arrays inside it
    // land exactly on the limit.
    for (std::size_t levels : { std::size_t(1), MAX_ARGUMENT_DEPTH - 1 }) {
        auto decoded = decode_bridge_message(request_with_args(R"({"x":)" + nested_arrays(levels) + "}"));
        ASSERT_TRUE(decoded.has_value()) << levels;
        std::string printed;
        // The copy and the dump run on a second thread; the join makes sure the printed text is
        // complete before it is compared.
        std::thread([&] {
            auto copy = decoded->args;
            printed = copy.dump();
        }).join();
        EXPECT_EQ(printed, R"({"x":)" + nested_arrays(levels) + "}");
    }
    EXPECT_TRUE(decode_bridge_message(request_with_args(nested_arrays(MAX_ARGUMENT_DEPTH))).has_value());
    for (std::size_t levels : { MAX_ARGUMENT_DEPTH + 1, std::size_t(10'000), std::size_t(100'000), std::size_t(1'000'000) }) {
        auto refused = decode_bridge_message(request_with_args(nested_arrays(levels)));
        ASSERT_FALSE(refused.has_value()) << levels;
        EXPECT_EQ(refused.error(), too_deep) << levels;
    }
    // Objects count towards the depth just as arrays do, so 100,000 of them get the same refusal.
    auto objects = std::string();
    for (int level = 0; level < 100'000; ++level)
        objects += R"({"a":)";
    objects += "1" + std::string(100'000, '}');
    EXPECT_EQ(decode_bridge_message(request_with_args(objects)).error(), too_deep);
}

/*
 * Parses version texts into three numbers and an optional pre-release part, and orders them to
 * tell whether one version is newer than another. The comparison goes from major to patch and
 * reaches the pre-release part only when all three numbers are equal. Text that does not parse
 * yields no version, and is_newer then answers false.
 */
#include "framework/plugins/updater_version.h"

#include <charconv>
#include <vector>

namespace tovi::framework::updater {

namespace {

// Accepts "0" but not "01". from_chars reports a number too large for 64 bits as an error, and the
// test of `end` refuses trailing text such as "1x".
bool parse_number(std::string_view text, std::uint64_t& value)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Empty parts are kept, so "1..3" gives three parts and the empty one then fails in parse_number.
// Text without the separator comes back as a single part.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Pre-release precedence: identifiers compared one by one, numeric ones as numbers and
// below alphanumeric ones; a longer list wins when all shared identifiers are equal.
std::strong_ordering compare_pre_release(std::string_view left, std::string_view right)
{
    // An empty part means a release, which ranks higher: 1.0.0 is above 1.0.0-rc.1.
    if (left.empty() || right.empty()) {
        if (left.empty() && right.empty())
            return std::strong_ordering::equal;
        return left.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    auto left_parts = split(left, '.');
    auto right_parts = split(right, '.');
    for (std::size_t index = 0; index < left_parts.size() && index < right_parts.size(); ++index) {
        auto a = left_parts[index];
        auto b = right_parts[index];
        bool const a_numeric = all_digits(a);
        bool const b_numeric = all_digits(b);
        if (a_numeric && b_numeric) {
            // Comparing lengths first avoids converting to an integer, which could overflow: "9"
            // is below "10" because it has fewer digits.
            if (a.size() != b.size())
                return a.size() <=> b.size();
            if (auto order = a.compare(b); order != 0)
                return order <=> 0;
        } else if (a_numeric != b_numeric) {
            return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto order = a.compare(b); order != 0) {
            return order <=> 0;
        }
    }
    // With "beta" against "beta.1" the shared part is equal, so 1 part against 2 makes "beta" the
    // lower.
    return left_parts.size() <=> right_parts.size();
}

}

std::strong_ordering Version::operator<=>(Version const& other) const
{
    if (auto order = major <=> other.major; order != 0)
        return order;
    if (auto order = minor <=> other.minor; order != 0)
        return order;
    if (auto order = patch <=> other.patch; order != 0)
        return order;
    return compare_pre_release(pre_release, other.pre_release);
}

std::optional<Version> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // Build metadata may contain a dash, so it goes first; otherwise "1.2.3+a-b" would seem to
    // have the pre-release "b".
    text = text.substr(0, text.find('+'));
    Version version;
    // Only the first dash separates, so "1.2.3-beta-2" keeps "beta-2" whole.
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (version.pre_release.empty())
            return std::nullopt;
    }
    auto parts = split(text, '.');
    // Exactly three numbers are required, so "1.2" is refused.
    if (parts.size() != 3 || !parse_number(parts[0], version.major) || !parse_number(parts[1], version.minor)
        || !parse_number(parts[2], version.patch))
        return std::nullopt;
    return version;
}

bool is_newer(std::string_view candidate, std::string_view current)
{
    auto a = parse_version(candidate);
    auto b = parse_version(current);
    return a && b && *a > *b;
}

}

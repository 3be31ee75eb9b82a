/*
 * Runs send_paste_shortcut and its helpers against InputDouble, which takes scripted key, window
 * and process states and records the calls, the sent records and the time of sending. Two
 * parameterised suites cover the halves of a paste: waiting for held modifiers before building the
 * key records, and deciding from the foreground window whether the target may be pasted into. The
 * remaining tests call the helpers directly and follow a failed insert into the log file. Expected
 * calls are compared as exact strings, so a change in call order or count shows up here.
 */
#include "input_double.h"
#include "paste/paste.h"

#include "framework/log.h"
#include "test_support/fake_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tovi;
using namespace tovi::platform;
using namespace std::chrono_literals;
using tovi::test::InputDouble;

namespace {

// The two fields of a keyboard INPUT that differ between rows; the test body checks the others by
// rule.
struct Key {
    int vk;
    DWORD flags;
    bool operator==(Key const&) const = default;
};

// Lets gtest print a readable key when vectors differ. It has to stay in the namespace of Key to
// be found by argument-dependent lookup. std::dec is restored so that the flags, and whatever is
// printed next, are not in hex.
std::ostream& operator<<(std::ostream& out, Key const& key)
{
    return out << "{0x" << std::hex << key.vk << std::dec << ", " << key.flags << "}";
}

std::vector<Key> keys_of(std::vector<INPUT> const& records)
{
    std::vector<Key> keys;
    for (auto const& record : records)
        keys.push_back({ record.ki.wVk, record.ki.dwFlags });
    return keys;
}

// Far beyond the 600 ms at which the wait gives up, so such a key is still down when the records
// are built.
constexpr auto FOREVER = std::chrono::milliseconds(1'000'000);

struct ModifierCase {
    char const* name;
    // Maps a virtual key to the time at which it is let go; a key that is absent is up from the
    // start. The end is exclusive: a key held until 600ms already reads as up at 600 ms.
    std::map<int, std::chrono::milliseconds> held_until;
    std::vector<Key> expected;
    // Time on the double's clock when the records go out: 0 with nothing held, the moment of
    // release if that comes early, 600 ms at the latest.
    std::chrono::milliseconds sent_at;
};

class ModifierWait : public testing::TestWithParam<ModifierCase> { };

}

TEST_P(ModifierWait, sends_the_records_in_order_after_the_wait)
{
    auto const& row = GetParam();
    InputDouble input;
    input.held_until = row.held_until;
    ASSERT_TRUE(send_paste_shortcut(input));
    EXPECT_EQ(keys_of(input.sent), row.expected);
    EXPECT_EQ(input.sent_at, row.sent_at);
    for (auto const& record : input.sent) {
        EXPECT_EQ(record.type, INPUT_KEYBOARD);
        // The scan code must be the virtual key plus 1000, so VK_V (0x56, 86) has to carry 1086. A
        // record whose scan code was left at zero would fail.
        EXPECT_EQ(record.ki.wScan, record.ki.wVk + 1000u);
        EXPECT_EQ(record.ki.time, 0u);
        EXPECT_EQ(record.ki.dwExtraInfo, 0u);
    }
    // The last call must carry the whole batch, with 40 as the record size: with all eight
    // modifiers held that is "SendInput 11 40", made of Ctrl down, seven key-ups, V down and up,
    // and Ctrl up.
    EXPECT_EQ(input.calls.back(), "SendInput " + std::to_string(row.expected.size()) + " 40");
}

// In the flags, 2 is key-up and 3 is key-up plus the extended-key bit, which right Ctrl, right Alt
// and both Windows keys need but right Shift does not. Ctrl goes down before the stuck modifiers
// are released. Left Ctrl gets no release of its own there, since that would undo the press that V
// depends on; the final record lets it go.
INSTANTIATE_TEST_SUITE_P(
    Paste, ModifierWait,
    testing::Values(
        ModifierCase { "nothing_held", {}, { { VK_LCONTROL, 0 }, { VK_V, 0 }, { VK_V, 2 }, { VK_LCONTROL, 2 } }, 0ms },
        ModifierCase { "left_alt_let_go_after_200ms", { { VK_LMENU, 200ms } },
                       { { VK_LCONTROL, 0 }, { VK_V, 0 }, { VK_V, 2 }, { VK_LCONTROL, 2 } }, 200ms },
        ModifierCase { "left_alt_held_past_the_deadline", { { VK_LMENU, FOREVER } },
                       { { VK_LCONTROL, 0 }, { VK_LMENU, 2 }, { VK_V, 0 }, { VK_V, 2 }, { VK_LCONTROL, 2 } }, 600ms },
        ModifierCase { "left_alt_let_go_at_the_deadline_is_seen_by_the_last_poll", { { VK_LMENU, 600ms } },
                       { { VK_LCONTROL, 0 }, { VK_V, 0 }, { VK_V, 2 }, { VK_LCONTROL, 2 } }, 600ms },
        ModifierCase { "right_alt_and_right_windows_are_extended", { { VK_RWIN, FOREVER }, { VK_RMENU, FOREVER } },
                       { { VK_LCONTROL, 0 }, { VK_RMENU, 3 }, { VK_RWIN, 3 }, { VK_V, 0 }, { VK_V, 2 }, { VK_LCONTROL, 2 } },
                       600ms },
        ModifierCase { "held_left_ctrl_gets_no_key_up_of_its_own", { { VK_LCONTROL, FOREVER } },
                       { { VK_LCONTROL, 0 }, { VK_V, 0 }, { VK_V, 2 }, { VK_LCONTROL, 2 } }, 600ms },
        ModifierCase { "all_eight_held",
                       { { VK_LSHIFT, FOREVER }, { VK_RSHIFT, FOREVER }, { VK_LCONTROL, FOREVER }, { VK_RCONTROL, FOREVER },
                         { VK_LMENU, FOREVER }, { VK_RMENU, FOREVER }, { VK_LWIN, FOREVER }, { VK_RWIN, FOREVER } },
                       { { VK_LCONTROL, 0 }, { VK_LSHIFT, 2 }, { VK_RSHIFT, 2 }, { VK_RCONTROL, 3 }, { VK_LMENU, 2 },
                         { VK_RMENU, 3 }, { VK_LWIN, 3 }, { VK_RWIN, 3 }, { VK_V, 0 }, { VK_V, 2 }, { VK_LCONTROL, 2 } },
                       600ms }),
    [](auto const& info) { return std::string(info.param.name); });

namespace {

constexpr HWND TARGET_WINDOW = 0x400001;
// Appears as text in the expected calls ("OpenProcess 200"), so the two must change together; 100
// there is the test's own process.
constexpr DWORD TARGET_PID = 200;

struct TargetCase {
    char const* name;
    // Runs after the ordinary target has been set up, so a row states only what differs from it.
    std::function<void(InputDouble&)> arrange;
    char const* expected_error; // nullptr: the keys are sent
    std::vector<std::string> expected_calls;
};

class TargetCheck : public testing::TestWithParam<TargetCase> { };

}

TEST_P(TargetCheck, refuses_or_lets_the_paste_through)
{
    auto const& row = GetParam();
    InputDouble input;
    input.foreground = TARGET_WINDOW;
    input.window_owner[TARGET_WINDOW] = TARGET_PID;
    input.processes[TARGET_PID] = {};
    row.arrange(input);

    auto result = send_paste_shortcut(input);
    if (row.expected_error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), row.expected_error);
        EXPECT_TRUE(input.sent.empty());
        // Pins the order of the two halves: the target is checked first, and a refusal returns
        // without spending any of the 600 ms.
        EXPECT_EQ(input.elapsed, 0ms) << "a refusal does not wait for the modifiers";
    } else {
        // gtest evaluates the streamed message only on failure, so error() is not called on a
        // result that succeeded.
        EXPECT_TRUE(result) << result.error();
        // No row holds a modifier, so the batch is the bare Ctrl+V: two presses and two releases.
        EXPECT_EQ(input.sent.size(), 4u);
    }
    EXPECT_EQ(input.calls, row.expected_calls);
    EXPECT_EQ(input.open_handles, 0) << "every handle opened is closed";
}

// The rows follow the check step by step. The program's own window is refused before any process
// is opened, and an elevated self skips the target altogether. Otherwise the target is refused if
// it is elevated or if any step of examining it fails with ERROR_ACCESS_DENIED; other failures let
// the paste through.
INSTANTIATE_TEST_SUITE_P(
    Paste, TargetCheck,
    testing::Values(
        TargetCase { "own_window", [](InputDouble& input) { input.window_owner[TARGET_WINDOW] = input.self_pid; },
                     PASTE_TARGET_IS_TOVI, { "GetForegroundWindow", "GetWindowThreadProcessId" } },
        TargetCase { "no_foreground_window", [](InputDouble& input) { input.foreground = 0; }, nullptr,
                     { "GetForegroundWindow", "SendInput 4 40" } },
        TargetCase { "window_without_a_process", [](InputDouble& input) { input.window_owner.clear(); }, nullptr,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "SendInput 4 40" } },
        TargetCase { "ordinary_target", [](InputDouble&) {}, nullptr,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "OpenProcess 200",
                       "OpenProcessToken 200", "SendInput 4 40" } },
        TargetCase { "elevated_self_does_not_open_the_target",
                     [](InputDouble& input) { input.processes[input.self_pid].elevated = true; }, nullptr,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "SendInput 4 40" } },
        TargetCase { "failed_self_test_examines_the_target",
                     [](InputDouble& input) {
                         // Failing to learn its own elevation must not count as being elevated.
                         // The target is made elevated as well, so the refusal proves that it was
                         // examined.
                         input.processes[input.self_pid].token_error = 1;
                         input.processes[TARGET_PID].elevated = true;
                     },
                     PASTE_BLOCKED,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "OpenProcess 200",
                       "OpenProcessToken 200" } },
        TargetCase { "elevated_target", [](InputDouble& input) { input.processes[TARGET_PID].elevated = true; },
                     PASTE_BLOCKED,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "OpenProcess 200",
                       "OpenProcessToken 200" } },
        TargetCase { "target_cannot_be_opened_for_lack_of_access",
                     [](InputDouble& input) { input.processes[TARGET_PID].open_error = ERROR_ACCESS_DENIED; }, PASTE_BLOCKED,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "OpenProcess 200" } },
        TargetCase { "target_cannot_be_opened_for_another_reason",
                     [](InputDouble& input) { input.processes[TARGET_PID].open_error = ERROR_INVALID_PARAMETER; }, nullptr,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "OpenProcess 200",
                       "SendInput 4 40" } },
        TargetCase { "target_token_denied",
                     [](InputDouble& input) { input.processes[TARGET_PID].token_error = ERROR_ACCESS_DENIED; }, PASTE_BLOCKED,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "OpenProcess 200",
                       "OpenProcessToken 200" } },
        TargetCase { "target_token_query_denied",
                     [](InputDouble& input) { input.processes[TARGET_PID].query_error = ERROR_ACCESS_DENIED; }, PASTE_BLOCKED,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "OpenProcess 200",
                       "OpenProcessToken 200" } },
        TargetCase { "target_token_fails_otherwise",
                     [](InputDouble& input) { input.processes[TARGET_PID].query_error = 1314; }, nullptr,
                     { "GetForegroundWindow", "GetWindowThreadProcessId", "OpenProcessToken 100", "OpenProcess 200",
                       "OpenProcessToken 200", "SendInput 4 40" } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Paste, is_process_elevated_reports_the_failure_code_and_closes_the_token)
{
    InputDouble input;
    input.processes[input.self_pid].query_error = 1314;
    auto result = is_process_elevated(input, input.GetCurrentProcess());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), 1314u);
    // The query fails after the token was opened, so this catches an early return that leaks the
    // token.
    EXPECT_EQ(input.open_handles, 0);

    // Assigning a whole new record also clears the query error set above.
    input.processes[input.self_pid] = { .elevated = true };
    EXPECT_EQ(is_process_elevated(input, input.GetCurrentProcess()), true);
}

TEST(Paste, held_modifier_keys_keeps_the_list_order)
{
    InputDouble input;
    // The map sorts by key code, which puts VK_RWIN (0x5C) before VK_LSHIFT (0xA0). The expected
    // result has them the other way round, so the order must come from MODIFIER_KEYS. VK_V is held
    // too but is not in that list, so it is left out.
    input.held_until = { { VK_RWIN, FOREVER }, { VK_LSHIFT, FOREVER }, { VK_V, FOREVER } };
    EXPECT_EQ(held_modifier_keys(input, MODIFIER_KEYS), (std::vector<int> { VK_LSHIFT, VK_RWIN }));
}

TEST(Paste, a_short_insert_logs_the_counts_and_is_blocked)
{
    test::TempDir folder;
    auto log_file = folder.path() / "tovi.log";
    auto opened = framework::open_log_file(log_file);
    ASSERT_TRUE(opened) << opened.error();

    InputDouble input;
    // None of the four records is accepted, and the error code decides what the caller is told:
    // access denied becomes PASTE_BLOCKED.
    input.insert_limit = 0;
    input.send_error = ERROR_ACCESS_DENIED;
    auto result = send_paste_shortcut(input);
    // Closed before the assertions, because a failing ASSERT leaves the test at once and would
    // keep the log open, and before the file is read back.
    framework::close_log_file();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PASTE_BLOCKED);
    std::ifstream file(log_file);
    std::stringstream text;
    text << file.rdbuf();
    // Searches for a substring, so whatever precedes the tag on the line is not checked. "0/4" is
    // inserted over requested, and 5 is ERROR_ACCESS_DENIED.
    EXPECT_NE(text.str().find("[tovi_desktop_lib::paste::windows][WARN] [paste] SendInput inserted 0/4 events (error 5)\n"),
              std::string::npos)
        << text.str();
}

/*
 * Checks how accelerator text becomes a key combination, and how the shortcut plugin ties grabbed
 * keys to the page that asked for them. The plugin runs on DesktopGrabs, which stores its grabs in
 * a Desktop that the fixture shares. A test registers through a plugin call, presses keys on the
 * Desktop, and the press goes through the plugin's listener to the callbacks recorded by the app.
 * No real keyboard or display takes part.
 */
#include "framework/plugins/global_shortcut_plugin.h"

#include "plugin_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using tovi::framework::Accelerator;
using tovi::framework::parse_accelerator;
using tovi::platform::GlobalKeyGrabs;
using tovi::platform::GrabError;
using tovi::platform::KeyCombination;
using tovi::platform::KeyState;
using tovi::platform::ShortcutKey;

namespace {

// Covers digits and the space bar too, as in letter('5') and letter(' '): any key that is told by
// its character.
constexpr ShortcutKey letter(char character) { return { .character = character }; }
constexpr ShortcutKey function_key(int number) { return { .function_number = number }; }

TEST(Accelerator, reads_modifiers_and_keys_in_any_case)
{
    struct Row {
        char const* text;
        Accelerator expected;
    };
    // Several words set the same modifier: CmdOrCtrl, CommandOrControl and Control all give ctrl,
    // and Option gives alt. Letters are kept in lower case whatever the text has.
    for (auto const& row : {
             Row { "Alt+M", { .alt = true, .key = letter('m') } },
             Row { "alt+m", { .alt = true, .key = letter('m') } },
             Row { "CmdOrCtrl+Shift+K", { .ctrl = true, .shift = true, .key = letter('k') } },
             Row { "CommandOrControl+Q", { .ctrl = true, .key = letter('q') } },
             Row { "Control+5", { .ctrl = true, .key = letter('5') } },
             Row { "Super+Space", { .super = true, .key = letter(' ') } },
             Row { "F8", { .key = function_key(8) } },
             Row { "Ctrl+Alt+Shift+F24", { .ctrl = true, .alt = true, .shift = true, .key = function_key(24) } },
             Row { "Shift+F1", { .shift = true, .key = function_key(1) } },
             Row { "Option+0", { .alt = true, .key = letter('0') } },
         }) {
        SCOPED_TRACE(row.text);
        auto parsed = parse_accelerator(row.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, row.expected);
    }
}

TEST(Accelerator, refuses_what_it_cannot_grab)
{
    // The function keys are tested on both sides of their range: F24 is accepted above, F25 and F0
    // are not, and neither is F01 with its leading zero. A modifier given twice is refused instead
    // of being merged.
    for (auto text :
         { "", "Alt+", "Hyper+M", "Alt+Minus", "F25", "F0", "F01", "Alt+Alt+M", "Ctrl+MM", "Ctrl+Numpad5" }) {
        SCOPED_TRACE(text);
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with("Couldn't parse accelerator")) << parsed.error();
    }
}

// The desktop's keys as the test sets them: what is held, what another program has, and the
// presses the test makes.
struct Desktop {
    std::map<GlobalKeyGrabs::GrabId, KeyCombination> held;
    // When set, every grab fails with this error, whatever the combination.
    std::optional<GrabError> refuse_all;
    // Ctrl+Alt+K is refused from the start, so a test gets a taken key without any preparation.
    KeyCombination taken_by_another { .ctrl = true, .alt = true, .key = letter('k') };
    GlobalKeyGrabs::Listener listener;
    GlobalKeyGrabs::GrabId last_id { 0 };

    void press(KeyCombination const& combination, KeyState state)
    {
        // The listener runs while this loop walks over held, so it must not release the grab being
        // reported: that would remove the entry under the iterator.
        for (auto const& [id, held_combination] : held) {
            if (held_combination == combination)
                listener(id, state);
        }
    }
};

// The plugin owns this object, so the test can't reach it after setup. The shared Desktop is what
// lets the test see the held keys and press them.
class DesktopGrabs final : public GlobalKeyGrabs {
public:
    explicit DesktopGrabs(std::shared_ptr<Desktop> desktop)
        : m_desktop(std::move(desktop))
    {
    }
    void set_listener(Listener listener) override { m_desktop->listener = std::move(listener); }
    std::expected<GrabId, GrabError> grab(KeyCombination const& combination) override
    {
        if (m_desktop->refuse_all)
            return std::unexpected(*m_desktop->refuse_all);
        if (combination == m_desktop->taken_by_another)
            return std::unexpected(
                GrabError { GrabError::Kind::Refused, "it is already taken by another application" });
        // The counter goes up before use, so ids start at 1 and a released id isn't given out
        // again.
        m_desktop->held[++m_desktop->last_id] = combination;
        return m_desktop->last_id;
    }
    void release(GrabId grab) override { m_desktop->held.erase(grab); }

private:
    std::shared_ptr<Desktop> m_desktop;
};

struct ShortcutFixture : ::testing::Test {
    ShortcutFixture()
        : plugin(tovi::framework::make_global_shortcut_plugin(std::make_unique<DesktopGrabs>(desktop)))
    {
        EXPECT_TRUE(plugin->setup(app));
    }

    // Acts as the given page of the given window. The shortcuts may be one string or an array of
    // them, and handler is the callback id that presses are later sent to.
    tovi::framework::PluginResult register_from(std::string_view window, std::uint64_t page,
                                                nlohmann::ordered_json shortcuts, std::uint64_t handler = 7)
    {
        return app.call(*plugin, "register", { { "shortcuts", shortcuts }, { "handler", handler } }, window, page);
    }
    bool is_registered(std::string const& shortcut)
    {
        auto answer = app.call(*plugin, "is_registered", { { "shortcut", shortcut } });
        EXPECT_TRUE(answer) << answer.error();
        return answer && *answer == true;
    }

    // Must stay declared before plugin, whose initializer hands this pointer to the grabs. In the
    // other order the grabs would get a pointer that isn't constructed yet.
    std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
    tovi::test::PluginApp app;
    std::unique_ptr<tovi::framework::Plugin> plugin;
};

constexpr KeyCombination ALT_M { .alt = true, .key = letter('m') };

TEST_F(ShortcutFixture, a_call_registers_all_of_its_shortcuts_or_none)
{
    struct Row {
        nlohmann::ordered_json shortcuts;
        std::string error;
    };
    // In each row Alt+M is fine by itself and the second shortcut fails: taken, a repeat of the
    // first in other letters, or unreadable. The checks below show that Alt+M was not left behind,
    // which also lets the rows run one after another on the same plugin.
    for (auto const& row : {
             Row { { "Alt+M", "Ctrl+Alt+K" },
                   "Failed to register shortcut \"Ctrl+Alt+K\": it is already taken by another application" },
             Row { { "Alt+M", "alt+m" }, "Failed to register shortcut \"alt+m\": it is already registered" },
             Row { { "Alt+M", "Alt+Minus" }, "Couldn't parse accelerator \"Alt+Minus\": unsupported key \"Minus\"" },
         }) {
        SCOPED_TRACE(row.error);
        auto registered = register_from("main", 1, row.shortcuts);
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error(), row.error);
        EXPECT_TRUE(desktop->held.empty());
        EXPECT_FALSE(is_registered("Alt+M"));
    }

    desktop->refuse_all = GrabError { GrabError::Kind::NoDesktop, "global shortcuts need an X11 display" };
    auto registered = register_from("main", 1, "Alt+M");
    ASSERT_FALSE(registered);
    // The reason comes without the "Failed to register shortcut" prefix, as the missing display
    // isn't the fault of one shortcut.
    EXPECT_EQ(registered.error(), "global shortcuts need an X11 display");
}

TEST_F(ShortcutFixture, presses_reach_the_registering_page_and_count_as_the_users_action)
{
    ASSERT_TRUE(register_from("record-button", 3, { "Alt+M", "F8" }, 41));
    desktop->press(ALT_M, KeyState::Pressed);
    desktop->press(ALT_M, KeyState::Released);

    ASSERT_EQ(app.callbacks.size(), 2u);
    // The plugin chooses the id, so the test takes it from the first callback and requires the
    // same one in the second.
    auto const id = app.callbacks[0].payload["id"];
    for (auto const& [callback, state] :
         { std::pair { app.callbacks[0], "Pressed" }, { app.callbacks[1], "Released" } }) {
        EXPECT_EQ(callback.window, "record-button");
        EXPECT_EQ(callback.id, 41u);
        EXPECT_EQ(callback.payload,
                  (nlohmann::ordered_json { { "shortcut", "Alt+M" }, { "id", id }, { "state", state } }));
    }
    // Two callbacks went out but one reload was asked for: the release doesn't count as another
    // action of the user.
    EXPECT_EQ(app.reloads_asked, 1) << "the press only";

    ASSERT_TRUE(app.call(*plugin, "unregister_all", nlohmann::ordered_json::object(), "record-button", 3));
    // F8 was registered in the same call and never pressed; it has to be let go together with
    // Alt+M.
    EXPECT_TRUE(desktop->held.empty());
    EXPECT_FALSE(is_registered("F8"));
}

TEST_F(ShortcutFixture, a_lost_pages_keys_stay_grabbed_unheard_until_a_live_page_registers)
{
    ASSERT_TRUE(register_from("record-button", 3, "Alt+M"));
    // Neither the window nor the page number matches the registration, so nothing may change.
    plugin->page_closed("main", 9);
    EXPECT_TRUE(app.events.empty()) << "another page's end releases nothing";

    plugin->page_closed("record-button", 3);
    ASSERT_EQ(app.events.size(), 1u);
    EXPECT_EQ(app.events[0].first, "tovi://shortcuts-released");
    // The plugin no longer counts the shortcut as registered, although the desktop grab itself
    // remains, as the held count below shows.
    EXPECT_FALSE(is_registered("Alt+M"));

    desktop->press(ALT_M, KeyState::Pressed);
    desktop->press(ALT_M, KeyState::Released);
    EXPECT_TRUE(app.callbacks.empty());
    EXPECT_EQ(app.reloads_asked, 1) << "a press is still the user's action";
    EXPECT_EQ(desktop->held.size(), 1u);

    // The page that comes back takes the same keys again.
    ASSERT_TRUE(register_from("record-button", 4, "Alt+M"));
    // Still one grab and not two. A second one for the same keys would report each press twice.
    ASSERT_EQ(desktop->held.size(), 1u);
    desktop->press(ALT_M, KeyState::Pressed);
    // The earlier presses aren't delivered late: the new page hears just the one made after it
    // registered.
    ASSERT_EQ(app.callbacks.size(), 1u);
    EXPECT_EQ(app.callbacks[0].payload["state"], "Pressed");
}

}

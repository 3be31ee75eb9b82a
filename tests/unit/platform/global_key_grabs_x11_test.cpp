/*
 * Checks global key grabs against a real X server started for the test. The grabs under test and
 * OtherClient are separate clients of that server: OtherClient fakes key events or takes grabs,
 * and the grabs' listener collects what it hears while eventually() turns the main loop. Without
 * those turns no event would reach the listener, so a test types first, then waits, then compares.
 */
#include "platform/global_key_grabs.h"

// Before Xlib, whose None macro would clash with a name of gtest's.
#include <gtest/gtest.h>

#include "platform/x11_connections.h"
#include "test_support/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

using namespace tovi::platform;

namespace {

void run_in_place(std::function<void()> const& job) { job(); }

using Heard = std::vector<std::pair<GlobalKeyGrabs::GrabId, KeyState>>;

// Runs the main loop, which reads the grabs' connection, until `holds` or ten seconds.
bool eventually(std::function<bool()> const& holds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // FALSE makes each iteration return at once when nothing is pending, so this drains the
        // waiting events and the deadline is looked at again.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Another client of the server: it types through XTEST and may hold keys of its own.
struct OtherClient {
    explicit OtherClient(std::string const& display_name)
        : connection(X11Connection::open(run_in_place, display_name))
        , display(connection ? connection->display() : nullptr)
    {
    }
    void key(KeySym keysym, bool down)
    {
        // XTEST takes the keycode of a physical key, not a keysym, so the symbol is looked up in
        // the server's current keyboard map.
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
        // Waits until the server has handled the event, so that events keep their order and a
        // following sleep counts from the real key press.
        XSync(display, False);
    }
    // Pressed in order, let go in reverse.
    void type(std::initializer_list<KeySym> keys)
    {
        for (auto keysym : keys)
            key(keysym, true);
        for (auto keysym = std::rbegin(keys); keysym != std::rend(keys); ++keysym)
            key(*keysym, false);
    }
    // The server's answer to a grab of `keysym` with `modifiers` on the root window.
    int grab(KeySym keysym, unsigned modifiers)
    {
        XGrabKey(display, XKeysymToKeycode(display, keysym), modifiers, DefaultRootWindow(display), False,
                 GrabModeAsync, GrabModeAsync);
        // XGrabKey has no reply and its error arrives later; the round trip makes sure that the
        // error is here before take_error reads it. The result is 0 when the grab was granted.
        XSync(display, False);
        return connection->take_error();
    }
    // Must stay declared before display, whose initializer reads it. The connection is null when
    // the server can't be reached, and display is then null too, which the tests assert against
    // before typing.
    std::unique_ptr<X11Connection> connection;
    Display* display;
};

constexpr std::chrono::milliseconds REPEAT_DELAY { 40 };

constexpr KeyCombination CTRL_ALT_K { .ctrl = true, .alt = true, .key = { .character = 'k' } };

}

TEST(GlobalKeyGrabs, a_held_combination_is_one_press_and_one_release_whatever_the_locks)
{
    tovi::test::XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto grabs = make_system_key_grabs(server.display());
    Heard heard;
    grabs->set_listener([&](auto id, auto state) { heard.emplace_back(id, state); });
    auto grabbed = grabs->grab(CTRL_ALT_K);
    ASSERT_TRUE(grabbed) << grabbed.error().reason;
    auto const f8 = grabs->grab({ .key = { .function_number = 8 } });
    ASSERT_TRUE(f8) << f8.error().reason;
    OtherClient keyboard(server.display());
    ASSERT_TRUE(keyboard.display);
    // The same 40 ms serve as the delay before the first repeat and as the interval between
    // repeats, so the 200 ms hold below gives about four or five repeats.
    XkbSetAutoRepeatRate(keyboard.display, XkbUseCoreKbd, REPEAT_DELAY.count(), REPEAT_DELAY.count());
    Heard const once { { *grabbed, KeyState::Pressed }, { *grabbed, KeyState::Released } };

    keyboard.type({ XK_Control_L, XK_Alt_L, XK_k });
    ASSERT_TRUE(eventually([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, once);

    // Caps Lock on, and the key held until it repeats.
    heard.clear();
    keyboard.type({ XK_Caps_Lock });
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_Alt_L, true);
    keyboard.key(XK_k, true);
    // Long enough for the server to repeat the key a few times.
    std::this_thread::sleep_for(REPEAT_DELAY * 5);
    // The modifiers go up before the key, so at the key's release the modifier state no longer
    // matches the combination. The release must be reported all the same.
    keyboard.key(XK_Alt_L, false);
    keyboard.key(XK_Control_L, false);
    keyboard.key(XK_k, false);
    keyboard.type({ XK_Caps_Lock });
    // The other combination marks where the first one's events end.
    keyboard.type({ XK_F8 });
    ASSERT_TRUE(eventually([&] { return heard.size() >= 4; }));
    // A repeat that got through would put extra entries between the first pair and F8's, and the
    // comparison would fail.
    EXPECT_EQ(heard, (Heard { once[0], once[1], { *f8, KeyState::Pressed }, { *f8, KeyState::Released } }));
}

TEST(GlobalKeyGrabs, what_another_client_holds_is_refused_and_what_is_released_is_free)
{
    tovi::test::XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    OtherClient other(server.display());
    ASSERT_TRUE(other.display);
    // The other client takes the combination without Caps Lock only. Losing this one variant is
    // enough for the whole grab to be refused below.
    ASSERT_EQ(other.grab(XK_j, ControlMask | Mod1Mask), 0);
    auto grabs = make_system_key_grabs(server.display());

    auto refused = grabs->grab({ .ctrl = true, .alt = true, .key = { .character = 'j' } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, GrabError::Kind::Refused);
    EXPECT_EQ(refused.error().reason, "it is already taken by another application");

    auto grabbed = grabs->grab(CTRL_ALT_K);
    ASSERT_TRUE(grabbed) << grabbed.error().reason;
    // Asking for the Caps Lock variant shows that the grab covers it as well as the plain
    // combination.
    EXPECT_EQ(other.grab(XK_k, ControlMask | Mod1Mask | LockMask), BadAccess);
    grabs->release(*grabbed);
    for (unsigned locks : { 0u, unsigned(LockMask) }) {
        SCOPED_TRACE(locks);
        EXPECT_EQ(other.grab(XK_k, ControlMask | Mod1Mask | locks), 0) << "every lock variant is let go";
    }
}

TEST(GlobalKeyGrabs, without_a_display_there_is_nothing_to_grab)
{
    // Making the grabs succeeds even when the display can't be opened; the failure is reported by
    // grab.
    auto grabs = make_system_key_grabs(":9999");
    auto grabbed = grabs->grab(CTRL_ALT_K);
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().kind, GrabError::Kind::NoDesktop);
    EXPECT_EQ(grabbed.error().reason, "global shortcuts need an X11 display");
}

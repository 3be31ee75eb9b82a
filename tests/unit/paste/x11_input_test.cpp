#include "platform/input_x11.h"

// Before Xlib, whose None macro would clash with a name of gtest's.
#include <gtest/gtest.h>

#include "platform/key_injection_x11.h"
#include "platform/keyboard_map_x11.h"
#include "platform/window_owner_x11.h"
#include "test_support/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tovi::platform;
using tovi::test::XServer;

namespace {

// No GTK runs here: the error handler is installed on the test's own thread.
void run_in_place(std::function<void()> const& job) { job(); }

// A window of a client of the test's own, carrying what a window manager reads from it.
struct ClientWindow {
    ClientWindow(std::string const& display_name, long published_pid, char const* machine)
    {
        display = XOpenDisplay(display_name.c_str());
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        if (published_pid >= 0) {
            Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
            XChangeProperty(display, window, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&published_pid), 1);
        }
        if (machine) {
            char* names[] = { const_cast<char*>(machine) };
            XTextProperty text {};
            XStringListToTextProperty(names, 1, &text);
            XSetWMClientMachine(display, window, &text);
            XFree(text.value);
        }
        XSync(display, False);
    }
    ~ClientWindow()
    {
        if (display)
            XCloseDisplay(display);
    }
    Display* display { nullptr };
    Window window { None };
};

std::string this_host()
{
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof(host) - 1);
    return host;
}

DWORD owner_of(InputServices& input, Window window)
{
    DWORD pid = 0xdead;
    input.GetWindowThreadProcessId(static_cast<HWND>(window), &pid);
    return pid;
}

bool run(std::string const& command) { return std::system(command.c_str()) == 0; }

// Every keysym of every key, to see that a paste leaves the keymap as it found it.
std::vector<KeySym> core_keymap(Display* display)
{
    int low = 0, high = 0, per_key = 0;
    XDisplayKeycodes(display, &low, &high);
    KeySym* symbols = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &per_key);
    std::vector<KeySym> all(symbols, symbols + (high - low + 1) * per_key);
    XFree(symbols);
    return all;
}

// The first symbol of a key in the core map (NoSymbol for a key that types nothing).
KeySym first_symbol(Display* display, unsigned keycode)
{
    int per_key = 0;
    KeySym* symbols = XGetKeyboardMapping(display, KeyCode(keycode), 1, &per_key);
    KeySym first = symbols ? symbols[0] : NoSymbol;
    XFree(symbols);
    return first;
}

void bind(Display* display, unsigned keycode, KeySym symbol)
{
    XChangeKeyboardMapping(display, int(keycode), 1, &symbol, 1);
    XSync(display, False);
}

int client_count(Display* display)
{
    int event_base = 0, error_base = 0, major = 0, minor = 0, count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryExtension(display, &event_base, &error_base) || !XResQueryVersion(display, &major, &minor)
        || !XResQueryClients(display, &count, &clients))
        return -1;
    XFree(clients);
    return count;
}

bool eventually(std::function<bool()> const& holds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A process of its own that borrows a key for "v" and holds it until it is killed.
class Borrower {
public:
    explicit Borrower(std::string const& display_name)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ends[0]);
            unsigned keycode = 0;
            std::optional<BorrowedKey> key;
            if (Display* display = XOpenDisplay(display_name.c_str())) {
                ServerGrab grab(display);
                XkbDescPtr keymap = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
                key.emplace(grab, keymap, XK_v);
                keycode = key->keycode();
            }
            (void)!write(ends[1], &keycode, sizeof(keycode));
            while (true)
                pause();
        }
        close(ends[1]);
        (void)!read(ends[0], &m_keycode, sizeof(m_keycode));
        close(ends[0]);
    }
    ~Borrower() { kill(); }
    // As abruptly as a process can end: nothing of its own runs.
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    unsigned keycode() const { return m_keycode; }

private:
    pid_t m_pid { -1 };
    unsigned m_keycode { 0 };
};

// Mapped and focused, as a paste target is; it reads no events, so it answers nothing.
struct FocusedWindow {
    FocusedWindow(std::string const& display_name, bool lists_ping)
    {
        display = XOpenDisplay(display_name.c_str());
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        if (lists_ping) {
            Atom ping = XInternAtom(display, "_NET_WM_PING", False);
            XSetWMProtocols(display, window, &ping, 1);
        }
        XMapWindow(display, window);
        XSync(display, False);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~FocusedWindow()
    {
        if (display)
            XCloseDisplay(display);
    }
    Display* display { nullptr };
    Window window { None };
};

INPUT key(int virtual_key, DWORD flags)
{
    INPUT record {};
    record.type = INPUT_KEYBOARD;
    record.ki.wVk = static_cast<WORD>(virtual_key);
    record.ki.dwFlags = flags;
    return record;
}

// Ctrl+V as the paste sends it when no modifier is held.
std::array<INPUT, 4> paste_records()
{
    return { key(VK_LCONTROL, 0), key(VK_V, 0), key(VK_V, KEYEVENTF_KEYUP), key(VK_LCONTROL, KEYEVENTF_KEYUP) };
}

// A server of the test's own, the paste's connection to it and one of the test's; the
// display is null when the server did not start.
struct Session {
    Session()
    {
        if (server.display().empty())
            return;
        input = X11InputServices::open(run_in_place, server.display());
        display = input ? XOpenDisplay(server.display().c_str()) : nullptr;
    }
    ~Session()
    {
        if (display)
            XCloseDisplay(display);
    }
    XServer server;
    std::unique_ptr<X11InputServices> input;
    Display* display { nullptr };
};

}

TEST(X11Input, error_codes_and_the_status_file)
{
    EXPECT_EQ(win32_error_from_errno(EACCES), ERROR_ACCESS_DENIED);
    EXPECT_EQ(win32_error_from_errno(EPERM), ERROR_ACCESS_DENIED);
    EXPECT_EQ(win32_error_from_errno(ENOENT), ERROR_INVALID_PARAMETER);
    EXPECT_NE(win32_error_from_errno(EIO), ERROR_ACCESS_DENIED) << "EIO is 5 too, but not a refusal";
    EXPECT_EQ(effective_uid_from_status("Name:\tx\nUid:\t1000\t0\t0\t0\nGid:\t1\n"), 0);
    EXPECT_EQ(effective_uid_from_status("Uid:\t0\t1000\t1000\t1000\n"), 1000);
    EXPECT_EQ(effective_uid_from_status("Name:\tx\n"), -1);
}

TEST(X11Input, against_a_real_x_server)
{
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto input = X11InputServices::open(run_in_place, server.display());
    ASSERT_TRUE(input);

    // No window manager and no focus: no foreground window.
    EXPECT_EQ(input->GetForegroundWindow(), 0u);
    // A window id that does not exist is an answer of "none", not the end of the process.
    DWORD pid = 1234;
    EXPECT_EQ(input->GetWindowThreadProcessId(0x7fffff, &pid), 0u);
    EXPECT_EQ(pid, 0u);

    EXPECT_NE(input->MapVirtualKeyW(VK_LSHIFT, MAPVK_VK_TO_VSC), 0u);
    EXPECT_EQ(input->GetAsyncKeyState(VK_LSHIFT), 0);
    INPUT press = key(VK_LSHIFT, 0);
    ASSERT_EQ(input->SendInput(1, &press, sizeof(INPUT)), 1u);
    EXPECT_LT(input->GetAsyncKeyState(VK_LSHIFT), 0);
    EXPECT_EQ(input->GetAsyncKeyState(VK_RSHIFT), 0);
    INPUT release = key(VK_LSHIFT, KEYEVENTF_KEYUP);
    ASSERT_EQ(input->SendInput(1, &release, sizeof(INPUT)), 1u);
    EXPECT_EQ(input->GetAsyncKeyState(VK_LSHIFT), 0);

    // A record the desktop cannot type is not counted.
    INPUT records[2] = { key(0x07, 0), key(VK_V, KEYEVENTF_UNICODE) };
    EXPECT_EQ(input->SendInput(2, records, sizeof(INPUT)), 0u);
    EXPECT_EQ(input->GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(input->SendInput(1, &press, 28), 0u) << "the record size is checked";

    // Processes: this one is readable, elevated exactly when running as root.
    HANDLE self = input->OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, input->GetCurrentProcessId());
    ASSERT_NE(self, 0);
    HANDLE token = 0;
    ASSERT_TRUE(input->OpenProcessToken(self, TOKEN_QUERY, &token));
    TOKEN_ELEVATION elevation {};
    DWORD length = 0;
    ASSERT_TRUE(input->GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length));
    EXPECT_EQ(elevation.TokenIsElevated != 0, geteuid() == 0);
    EXPECT_TRUE(input->CloseHandle(token));
    EXPECT_TRUE(input->CloseHandle(self));

    EXPECT_EQ(input->OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, 0x7ffffff0), 0);
    EXPECT_EQ(input->GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(X11Input, the_window_owner_is_the_process_the_server_knows)
{
    auto const host = this_host();
    {
        // A sandboxed program publishes its own namespace's id (2 is a kernel thread here):
        // the server's answer, from the client's socket, is this test process.
        XServer server;
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        auto input = X11InputServices::open(run_in_place, server.display());
        ASSERT_TRUE(input);
        ClientWindow sandboxed(server.display(), 2, host.c_str());
        ASSERT_TRUE(sandboxed.display);
        EXPECT_EQ(owner_of(*input, sandboxed.window), DWORD(getpid()));
        ClientWindow silent(server.display(), -1, nullptr);
        EXPECT_EQ(owner_of(*input, silent.window), DWORD(getpid()));
    }
    {
        // Where the server cannot tell, only an id of a window made on this host counts.
        XServer server({ "-nolisten", "tcp", "-extension", "X-Resource" });
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        auto input = X11InputServices::open(run_in_place, server.display());
        ASSERT_TRUE(input);
        ClientWindow here(server.display(), 4321, host.c_str());
        ClientWindow elsewhere(server.display(), 4321, "elsewhere.example");
        ClientWindow unnamed(server.display(), 4321, nullptr);
        EXPECT_EQ(owner_of(*input, here.window), 4321u);
        EXPECT_EQ(owner_of(*input, elsewhere.window), 0u);
        EXPECT_EQ(owner_of(*input, unnamed.window), 0u);
    }
    {
        // A client over the network has no process here, whatever id it publishes.
        XServer server({ "-listen", "tcp" });
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        auto input = X11InputServices::open(run_in_place, server.display());
        ASSERT_TRUE(input);
        auto over_tcp = "127.0.0.1" + server.display();
        ClientWindow remote(over_tcp, getpid(), "elsewhere.example");
        ASSERT_TRUE(remote.display) << "no TCP connection to " << over_tcp;
        EXPECT_EQ(owner_of(*input, remote.window), 0u);
        ClientWindow local_over_tcp(over_tcp, getpid(), host.c_str());
        EXPECT_EQ(owner_of(*input, local_over_tcp.window), DWORD(getpid()));
    }
}

TEST(X11Input, the_v_key_in_every_layout)
{
    Session session;
    ASSERT_TRUE(session.display) << "Xvfb did not start";
    auto& [server, input, display] = session;
    auto layout = [&](char const* arguments) {
        return run("setxkbmap -display " + server.display() + " " + arguments);
    };
    auto v_keys = [&] {
        // The keys with "v" unshifted in some group, as the test's own client sees them.
        std::vector<unsigned> keys;
        XkbDescPtr keymap = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        for (unsigned keycode = keymap->min_key_code; keycode <= keymap->max_key_code; ++keycode) {
            for (int group = 0; group < XkbKeyNumGroups(keymap, keycode); ++group) {
                if (XkbKeySymEntry(keymap, keycode, 0, group) == XK_v)
                    keys.push_back(keycode);
            }
        }
        XkbFreeKeyboard(keymap, XkbAllComponentsMask, True);
        return keys;
    };

    ASSERT_TRUE(layout("-layout us"));
    unsigned const us_v = input->MapVirtualKeyW(VK_V, MAPVK_VK_TO_VSC);
    EXPECT_EQ(v_keys(), std::vector<unsigned> { us_v });

    // The layout changes under a connection that is kept between pastes.
    ASSERT_TRUE(layout("-layout us -variant dvorak"));
    ASSERT_EQ(v_keys().size(), 1u);
    EXPECT_NE(v_keys()[0], us_v);
    EXPECT_EQ(input->MapVirtualKeyW(VK_V, MAPVK_VK_TO_VSC), v_keys()[0]);

    // Two groups: the key of the Latin group, also while the Russian one is locked.
    ASSERT_TRUE(layout("-layout us,ru"));
    for (unsigned group : { 0u, 1u }) {
        SCOPED_TRACE(group);
        ASSERT_TRUE(XkbLockGroup(display, XkbUseCoreKbd, group));
        XSync(display, False);
        EXPECT_EQ(input->MapVirtualKeyW(VK_V, MAPVK_VK_TO_VSC), us_v);
    }
    // A group that has V on a key of its own wins while it is in force.
    ASSERT_TRUE(layout("-layout us,us -variant ,dvorak"));
    ASSERT_TRUE(XkbLockGroup(display, XkbUseCoreKbd, 1));
    XSync(display, False);
    EXPECT_NE(input->MapVirtualKeyW(VK_V, MAPVK_VK_TO_VSC), us_v);
    ASSERT_TRUE(XkbLockGroup(display, XkbUseCoreKbd, 0));
    XSync(display, False);
    EXPECT_EQ(input->MapVirtualKeyW(VK_V, MAPVK_VK_TO_VSC), us_v);

    // No Latin letters at all: a spare key types "v" for the paste and is given back after.
    ASSERT_TRUE(layout("-layout ru"));
    EXPECT_EQ(v_keys(), std::vector<unsigned> {});
    EXPECT_EQ(input->MapVirtualKeyW(VK_V, MAPVK_VK_TO_VSC), 0u);
    auto const before = core_keymap(display);
    auto records = paste_records();
    EXPECT_EQ(input->SendInput(4, records.data(), sizeof(INPUT)), 4u);
    EXPECT_EQ(core_keymap(display), before);
    EXPECT_EQ(input->MapVirtualKeyW(VK_V, MAPVK_VK_TO_VSC), 0u);
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (char byte : keys)
        EXPECT_EQ(byte, 0) << "every key the paste pressed is up again";
}

TEST(X11Input, a_key_whose_borrower_has_gone_is_given_back)
{
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    // Connected first: the server resets its keymap when its last client goes.
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_TRUE(display);
    ASSERT_TRUE(run("setxkbmap -display " + server.display() + " -layout ru"));

    Borrower killed(server.display());
    Borrower killed_then_rebound(server.display());
    std::optional<BorrowedKey> alive;
    {
        ServerGrab grab(display);
        XkbDescPtr keymap = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        alive.emplace(grab, keymap, XK_v);
        XkbFreeKeyboard(keymap, XkbAllComponentsMask, True);
    }
    std::set<unsigned> const keys { killed.keycode(), killed_then_rebound.keycode(), alive->keycode() };
    ASSERT_EQ(keys.size(), 3u) << "each borrower has a key of its own";
    ASSERT_FALSE(keys.contains(0u));
    for (unsigned keycode : keys)
        EXPECT_EQ(first_symbol(display, keycode), XK_v) << keycode;

    int const clients = client_count(display);
    killed.kill();
    killed_then_rebound.kill();
    // What another client bound since is its own, not what the borrower left.
    bind(display, killed_then_rebound.keycode(), XK_b);
    // The server notices a connection's end in its own time.
    ASSERT_TRUE(eventually([&] { return client_count(display) == clients - 2; }));
    give_back_abandoned_keys(server.display());
    EXPECT_EQ(first_symbol(display, killed.keycode()), NoSymbol);
    EXPECT_EQ(first_symbol(display, killed_then_rebound.keycode()), XK_b);
    EXPECT_EQ(first_symbol(display, alive->keycode()), XK_v) << "a borrower that is still there keeps its key";

    unsigned const alive_key = alive->keycode();
    EXPECT_TRUE(alive->give_back());
    EXPECT_EQ(first_symbol(display, alive_key), NoSymbol);
    XCloseDisplay(display);
}

TEST(X11Input, a_paste_that_may_not_have_typed_its_letter_is_not_counted)
{
    Session session;
    ASSERT_TRUE(session.display) << "Xvfb did not start";
    auto& [server, input, display] = session;
    ASSERT_TRUE(run("setxkbmap -display " + server.display() + " -layout ru"));
    auto records = paste_records();

    {
        // A target that answers pings but reads nothing: it has not taken the letter.
        FocusedWindow target(server.display(), true);
        ASSERT_TRUE(target.display);
        auto const before = core_keymap(display);
        EXPECT_EQ(input->SendInput(4, records.data(), sizeof(INPUT)), 2u);
        EXPECT_EQ(input->GetLastError(), ERROR_TIMEOUT);
        EXPECT_EQ(core_keymap(display), before) << "the key is given back all the same";
    }
    {
        // A target that cannot answer, while another client binds the borrowed key to "b"
        // as soon as it sees it bound: the target may have read the key as "b".
        FocusedWindow target(server.display(), false);
        ASSERT_TRUE(target.display);
        // Connected before the paste begins, so it is told of every change the paste makes.
        Display* other = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(other);
        int map_changed = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0;
        ASSERT_TRUE(XkbQueryExtension(other, &opcode, &map_changed, &error_base, &major, &minor));
        XkbSelectEvents(other, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        XSync(other, False);
        unsigned rebound = 0;
        std::thread other_client([&] {
            int low = 0, high = 0;
            XDisplayKeycodes(other, &low, &high);
            while (rebound == 0) {
                XEvent event;
                XNextEvent(other, &event);
                if (event.type != map_changed)
                    continue;
                for (int keycode = low; keycode <= high && rebound == 0; ++keycode) {
                    if (first_symbol(other, keycode) == XK_v) {
                        bind(other, keycode, XK_b);
                        rebound = keycode;
                    }
                }
            }
        });
        EXPECT_EQ(input->SendInput(4, records.data(), sizeof(INPUT)), 2u);
        EXPECT_EQ(input->GetLastError(), ERROR_RETRY);
        other_client.join();
        XCloseDisplay(other);
        ASSERT_NE(rebound, 0u);
        EXPECT_EQ(first_symbol(display, rebound), XK_b) << "the give-back leaves the other client's binding";
    }
}

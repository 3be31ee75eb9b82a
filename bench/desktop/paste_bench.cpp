// How long simulate_paste takes from the command's start to the last key event arriving at
// the target window, next to the bare XTEST floor: the same four key events sent on an open
// connection. Needs $DISPLAY (run.sh starts an Xvfb).
#include "paste/paste_commands.h"
#include "platform/input_services.h"
#include "short_mode.h"
#include "test_support/fake_app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Blocks until count presses and releases have been read, and drops other events, such as those
// StructureNotifyMask brings. A press and its release count separately, so one Ctrl+V makes four.
// If fewer arrive, it never returns.
void wait_for_key_events(Display* display, int count)
{
    int seen = 0;
    while (seen < count) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress || event.type == KeyRelease)
            ++seen;
    }
}

// The paste's target is a focused window of another process, as a real target is: the paste
// refuses the program's own windows. Each time four key events have arrived it writes the
// steady clock's time of the fourth to `report` (the clock is the system's, so the two
// processes can compare times).
[[noreturn]] void run_target(int report)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        _exit(1);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 50, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    unsigned long owner = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&owner), 1);
    XMapWindow(display, window);
    for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) { }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    Clock::rep ready = 0;
    if (write(report, &ready, sizeof ready) != sizeof ready)
        _exit(1);
    while (true) {
        wait_for_key_events(display, 4);
        Clock::rep arrived = Clock::now().time_since_epoch().count();
        if (write(report, &arrived, sizeof arrived) != sizeof arrived)
            _exit(1);
    }
}

std::optional<Clock::time_point> read_time(int report)
{
    Clock::rep value = 0;
    if (read(report, &value, sizeof value) != sizeof value)
        return std::nullopt;
    return Clock::time_point(Clock::duration(value));
}

struct Spread {
    double median, p10, p90;
};

// Takes its own copy to sort, so the caller's order stays. The values must not be empty, since
// size() - 1 would wrap around. The position is rounded down: for 200 values the median is index
// 99 (99.5), p10 index 19 and p90 index 179.
Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double fraction) { return values[std::size_t(fraction * double(values.size() - 1))]; };
    return { at(0.5), at(0.1), at(0.9) };
}

}

int main()
{
    // Forked before anything starts a thread.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return 1;
    pid_t const target = fork();
    if (target < 0)
        return 1;
    if (target == 0) {
        close(pipe_ends[0]);
        run_target(pipe_ends[1]);
    }
    close(pipe_ends[1]);
    int const report = pipe_ends[0];
    auto finish = [&](int status) {
        kill(target, SIGTERM);
        waitpid(target, nullptr, 0);
        return status;
    };
    if (!read_time(report)) {
        std::fprintf(stderr, "the target window could not be opened\n");
        return finish(1);
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return finish(1);
    }

    tovi::test::FakeApp app;
    // The program's own source of input services; nothing here runs a main loop, so its
    // main-thread jobs run in place.
    app.app_context.services.input_services
        = tovi::platform::make_system_input_source([](std::function<void()> const& job) { job(); });
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    tovi::framework::CommandArgs command("simulate_paste", args, "record-button", app);

    int const ROUNDS = tovi::bench::rounds(200);
    int const WARM_UP = tovi::bench::short_mode() ? 0 : 10; // the first rounds warm the pools and the server
    std::vector<double> ours;
    std::vector<double> floor;
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    KeyCode v = XKeysymToKeycode(display, XK_v);
    for (int round = 0; round < ROUNDS + WARM_UP; ++round) {
        auto start = Clock::now();
        auto result = tovi::simulate_paste(command);
        if (!result) {
            std::fprintf(stderr, "simulate_paste failed: %s\n", result.error().c_str());
            return finish(1);
        }
        auto arrived = read_time(report);
        if (!arrived)
            return finish(1);
        auto ours_time = milliseconds(*arrived - start);

        start = Clock::now();
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, v, True, CurrentTime);
        XTestFakeKeyEvent(display, v, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
        arrived = read_time(report);
        if (!arrived)
            return finish(1);
        auto floor_time = milliseconds(*arrived - start);
        if (round >= WARM_UP) {
            ours.push_back(ours_time);
            floor.push_back(floor_time);
        }
    }
    auto mine = spread(ours);
    auto bare = spread(floor);
    std::printf("paste, command start to last key at the target (%d rounds)\n", ROUNDS);
    std::printf("  simulate_paste   median %.3f ms  (p10 %.3f, p90 %.3f)\n", mine.median, mine.p10, mine.p90);
    std::printf("  bare XTEST keys  median %.3f ms  (p10 %.3f, p90 %.3f)\n", bare.median, bare.p10, bare.p90);
    std::printf("  ratio of medians %.2f; goal: median under 5 ms -> %s\n", mine.median / bare.median,
                mine.median < 5.0 ? "met" : "NOT met");
    XCloseDisplay(display);
    return finish(0);
}

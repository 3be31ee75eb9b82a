// How long simulate_paste takes from the command's start to the last key event arriving at
// the target window, next to the bare XTEST floor: the same four key events sent on an open
// connection. Needs $DISPLAY (run.sh starts an Xvfb).
#include "paste/paste_commands.h"
#include "test_support/fake_app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 50, 0, 0, 0);
    // Events are selected before the window is mapped; otherwise MapNotify could be missed and the
    // loop below would wait forever.
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    // Owned by another process, as a real target is.
    unsigned long owner = static_cast<unsigned long>(getppid());
    // For format 32 Xlib reads the data as an array of long, even where a long has 64 bits, hence
    // the type of owner.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&owner), 1);
    XMapWindow(display, window);
    // The comma expression fetches an event and then tests it. The wait is needed because X
    // rejects setting the focus to a window that is not yet viewable.
    for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) { }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    // Makes the server process the focus change before the first keys are sent.
    XSync(display, False);

    tovi::test::FakeApp app;
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    tovi::framework::CommandArgs command("simulate_paste", args, "record-button", app);

    constexpr int ROUNDS = 200;
    std::vector<double> ours;
    std::vector<double> floor;
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    KeyCode v = XKeysymToKeycode(display, XK_v);
    for (int round = 0; round < ROUNDS + 10; ++round) {
        auto start = Clock::now();
        auto result = tovi::simulate_paste(command);
        if (!result) {
            std::fprintf(stderr, "simulate_paste failed: %s\n", result.error().c_str());
            return 1;
        }
        // Reading all four events also empties the queue of them. One left over would end the next
        // wait too early and shorten its time.
        wait_for_key_events(display, 4);
        auto ours_time = milliseconds(Clock::now() - start);

        start = Clock::now();
        // Control goes down before v and up after it, so v arrives with the modifier held. The
        // last argument is a delay, and CurrentTime is 0, meaning none.
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, v, True, CurrentTime);
        XTestFakeKeyEvent(display, v, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        // Passing False keeps the events that have already arrived; True would discard them and
        // leave the wait below blocked.
        XSync(display, False);
        wait_for_key_events(display, 4);
        auto floor_time = milliseconds(Clock::now() - start);
        if (round >= 10) { // the first rounds warm the pools and the server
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
    return 0;
}

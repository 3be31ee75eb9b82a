"""What the floating button costs while it records: the CPU of the program and of every
process it started (its web processes), read from /proc, with the button shown and idle and
then through a recording, without and with a compositing manager; beside the engine's own
MiniBrowser showing the same look on a 100 by 100 page, drawn as it draws by default and
drawn without GL compositing (the cheapest the engine offers). Prints figures; asserts
nothing.

    PYTHONPATH=tests TOVI_BUILD_DIR=build python3 bench/desktop/recording_bench.py

TOVI_BENCH_SECONDS (default 10) is the length of one measurement, TOVI_BENCH_ROUNDS
(default 3) how many are taken of each figure; the median is printed. In the tests' short
mode each figure is one round of one second."""

import os
import re
import statistics
import subprocess
import sys
import time

from harness import Desktop, procs, wait_until
from harness.benchmark import rounds

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from floating_button import FloatingButton  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
HERE = os.path.dirname(os.path.abspath(__file__))
STYLE_SHEET = os.path.join(HERE, "..", "..", "ui", "src", "index.css")
SECONDS = rounds(float(os.environ.get("TOVI_BENCH_SECONDS", "10")), 1.0)
ROUNDS = rounds(int(os.environ.get("TOVI_BENCH_ROUNDS", "3")))
GOAL = 10.0


class Cleanups:
    """What FloatingButton asks of a test case: somewhere to leave its clean-ups."""

    def __init__(self):
        self.actions = []

    def addCleanup(self, action, *args):
        self.actions.append((action, args))

    def run(self):
        for action, args in reversed(self.actions):
            action(*args)


def cpu_percent(pid, seconds):
    """Per cent of one core spent by `pid` and its processes over `seconds`, with the threads
    that spent the most."""
    threads_before, before, start = procs.thread_cpu_seconds(pid), procs.cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    threads_after, after, elapsed = procs.thread_cpu_seconds(pid), procs.cpu_seconds(pid), time.monotonic() - start
    per_thread = {}
    for key, value in threads_after.items():
        name = f"{key[1]}/{key[2]}"
        per_thread[name] = per_thread.get(name, 0) + (value - threads_before.get(key, 0)) / elapsed * 100
    return (after - before) / elapsed * 100, per_thread


def measure(pid):
    """The median of ROUNDS measurements, and the threads of the last one."""
    readings = [cpu_percent(pid, SECONDS) for _ in range(ROUNDS)]
    return statistics.median(total for total, _ in readings), readings[-1][1]


def program_figures(compositor):
    """(idle, recording, threads while recording) of the program with the button shown."""
    cleanups = Cleanups()
    with Desktop(pulse=True, window_manager=True, compositor=compositor) as desktop:
        try:
            button = FloatingButton(desktop, cleanups, delay=0.3, target=False)
            pid = button.app.app_pid
            time.sleep(2)  # the page settles after it is shown
            idle, _ = measure(pid)
            started = button.log_count("[Recording] started")
            button.press_shortcut()
            wait_until(lambda: button.log_count("[Recording] started") > started, timeout=30,
                       what="the recording to start")
            time.sleep(1)
            recording, threads = measure(pid)
            button.press_shortcut()
            button.wait_for_button("Start recording", timeout=60)
            lost = "the web process of window record-button ended" in desktop.read_log()
        finally:
            cleanups.run()
    return idle, recording, threads, lost


def look_page(folder):
    """The reference page, with the glow's keyframes of the interface's style sheet."""
    with open(STYLE_SHEET) as handle:
        keyframes = re.search(r"@keyframes recording-glow \{.*?\n\}", handle.read(), re.S).group(0)
    with open(os.path.join(HERE, "recording_look.html")) as handle:
        page = handle.read().replace("__RECORDING_GLOW__", keyframes)
    path = os.path.join(folder, "recording_look.html")
    with open(path, "w") as handle:
        handle.write(page)
    return path


def reference_figure(compositor, environment):
    """MiniBrowser showing the look's page, its window made as small as it goes."""
    with Desktop(window_manager=True, compositor=compositor) as desktop:
        browser = desktop.run_direct(binary=MINIBROWSER, args=["file://" + look_page(desktop.root)], env=environment,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(browser.pid)],
                                   env=desktop.env, capture_output=True, text=True).stdout.split()
            return found[-1] if found else None

        shown = wait_until(window, timeout=30, what="MiniBrowser's window")
        subprocess.run(["xdotool", "windowsize", "--sync", shown, "100", "100"], env=desktop.env,
                       capture_output=True, timeout=20)
        size = desktop.window_geometry(int(shown))[2:]
        time.sleep(2)
        figure, _ = measure(browser.pid)
    return figure, size


def top(threads, count=5):
    ordered = sorted(threads.items(), key=lambda item: -item[1])[:count]
    return ", ".join(f"{name} {value:.1f}" for name, value in ordered)


def recording_bench():
    print(f"floating button while it records: % of one core for the program and all its processes "
          f"(median of {ROUNDS} x {SECONDS:g} s; load average at start {os.getloadavg()[0]:.1f})")
    for compositor in (False, True):
        idle, recording, threads, lost = program_figures(compositor)
        default, size = reference_figure(compositor, {})
        cheapest, _ = reference_figure(compositor, {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
        goal = max(GOAL, 1.2 * cheapest)
        print(f"  {'with xcompmgr' if compositor else 'without a compositing manager'}: "
              f"tovi idle {idle:.1f} %, recording {recording:.1f} %"
              f"{'  (the web process of the button was lost)' if lost else ''}")
        sound = sum(value for name, value in threads.items() if "webaudio" in name)
        print(f"    by thread while recording: {top(threads)}; the sound output's threads (webaudio*) {sound:.1f}")
        print(f"    MiniBrowser, the same look in a {size[0]}x{size[1]} window: {default:.1f} % as it draws by "
              f"default, {cheapest:.1f} % without GL compositing; ratio tovi/default {recording / default:.2f}, "
              f"tovi/cheapest {recording / cheapest:.2f}")
        print(f"    goal: at most {goal:.1f} % -> {'met' if recording <= goal else 'NOT met'}")


if __name__ == "__main__":
    recording_bench()

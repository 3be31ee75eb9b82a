"""Runs the paste benchmark program under Xvfb, then measures the global shortcut from the
key press to the page's handler in the real program, beside a plain X client's grab on the
same display as the reference. The page stamps the handler with Date.now(), the wall clock
that Python's time.time() reads too, so the shortcut figures have a resolution of 1 ms."""

import ctypes
import os
import statistics
import subprocess
import sys
import threading
import time

from harness import Desktop
from harness.benchmark import rounds
from harness.desktop import build_dir
from harness.xlib import keycode, x11, xtest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from desktop_support import switch_to_main, take_over_shortcuts  # noqa: E402

ROUNDS = rounds(60)


class XClient:
    """An X client of its own, which can type through XTEST."""

    def __init__(self, display_name):
        self.x = x11()
        self.display = self.x.XOpenDisplay(display_name.encode())

    def keycode(self, name):
        return keycode(self.display, name)

    def key(self, code, press):
        xtest().XTestFakeKeyEvent(self.display, code, 1 if press else 0, 0)
        self.x.XFlush(self.display)


def spread(values):
    values = sorted(values)
    pick = lambda fraction: values[int(fraction * (len(values) - 1))]
    return statistics.median(values), pick(0.1), pick(0.9)


def paste_bench(desktop):
    program = os.path.join(build_dir(), "bench", "desktop", "bench_paste")
    subprocess.run([program], env=desktop.env, check=True, timeout=300)


def reference_grab_latency(desktop):
    """A plain client grabbing Alt+N: XTEST press to the client's XNextEvent, in ms."""
    sender = XClient(desktop.display)
    receiver = XClient(desktop.display)
    alt, key = sender.keycode("Alt_L"), sender.keycode("n")
    receiver.x.XGrabKey(receiver.display, key, 1 << 3, receiver.x.XDefaultRootWindow(receiver.display), 0, 1, 1)
    receiver.x.XSync(receiver.display, 0)
    event = ctypes.create_string_buffer(192)
    samples = []
    for _ in range(ROUNDS):
        sender.key(alt, True)
        start = time.perf_counter()
        sender.key(key, True)
        while True:
            receiver.x.XNextEvent(receiver.display, event)
            if ctypes.c_int.from_buffer(event).value == 2:  # KeyPress
                break
        samples.append((time.perf_counter() - start) * 1000)
        sender.key(key, False)
        sender.key(alt, False)
        while True:
            receiver.x.XNextEvent(receiver.display, event)
            if ctypes.c_int.from_buffer(event).value == 3:  # KeyRelease
                break
    return samples


def shortcut_bench(desktop):
    app = desktop.start_app()
    switch_to_main(app)
    # The interface registers its own Alt+M at start; replace it with the measuring handler.
    take_over_shortcuts(app)
    registered = app.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const api = window.__TOVI__;
        const transform = api.transformCallback || api.core.transformCallback;
        window.__pressedAt = [];
        const handler = transform((event) => {
            if (event.state === "Pressed") window.__pressedAt.push(Date.now());
        });
        api.core.invoke("plugin:global-shortcut|register", { shortcuts: ["Alt+M"], handler })
            .then(() => done(true), (error) => done(String(error)));
    """)
    if registered is not True:
        raise SystemExit(f"register failed: {registered}")
    sender = XClient(desktop.display)
    alt, key = sender.keycode("Alt_L"), sender.keycode("m")
    pressed = []
    for round_index in range(ROUNDS):
        sender.key(alt, True)
        pressed.append(time.time() * 1000)
        sender.key(key, True)
        sender.key(key, False)
        sender.key(alt, False)
        app.wait_for(f"return window.__pressedAt.length > {round_index}", interval=0.005)
    handled = app.execute_script("return window.__pressedAt")
    return [arrived - sent for sent, arrived in zip(pressed, handled)]


def main():
    with Desktop() as desktop:
        paste_bench(desktop)
        reference = reference_grab_latency(desktop)
        ours = shortcut_bench(desktop)
    mine, bare = spread(ours), spread(reference)
    print(f"shortcut, key press to the page's handler ({ROUNDS} rounds)")
    print(f"  Tovi page handler  median {mine[0]:.3f} ms  (p10 {mine[1]:.3f}, p90 {mine[2]:.3f})")
    print(f"  plain X grab       median {bare[0]:.3f} ms  (p10 {bare[1]:.3f}, p90 {bare[2]:.3f})")
    print(f"  ratio of medians {mine[0] / bare[0]:.1f}; goal: median under 10 ms -> "
          f"{'met' if mine[0] < 10 else 'NOT met'}")


if __name__ == "__main__":
    sys.exit(main())

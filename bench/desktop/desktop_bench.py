"""Runs the paste benchmark program under Xvfb, then measures the global shortcut from the
key press to the page's handler in the real program, beside a plain X client's grab on the
same display as the reference. The page stamps the handler with Date.now(), the wall clock
that Python's time.time() reads too, so the shortcut figures have a resolution of 1 ms."""

import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import threading
import time

from harness import Desktop
from harness.desktop import build_dir

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from desktop_support import switch_to_main  # noqa: E402

ROUNDS = 60


class Xlib:
    def __init__(self, display_name):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_int]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(display_name.encode())

    def keycode(self, name):
        return self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))

    def key(self, keycode, press):
        self.xtst.XTestFakeKeyEvent(self.display, keycode, 1 if press else 0, 0)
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
    sender = Xlib(desktop.display)
    receiver = Xlib(desktop.display)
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
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if app.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Alt+M"}) == {"ok": True}:
            break
        time.sleep(0.1)
    time.sleep(0.5)
    app.invoke("plugin:global-shortcut|unregister_all")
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
    sender = Xlib(desktop.display)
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

"""Start-up, bridge and idle figures of the program, each against a reference run in the
same session: the engine's own MiniBrowser on the same page, and cheap in-page hops.

    PYTHONPATH=tests TOVI_BUILD_DIR=build python3 bench/foundation/foundation_bench.py [launch|round-trip|idle|all]

Prints ratios; asserts nothing.
"""

import functools
import http.server
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))

from harness import Desktop, build_dir  # noqa: E402
from harness import procs  # noqa: E402
from harness.benchmark import rounds  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
RUNS = int(os.environ.get("TOVI_BENCH_RUNS", rounds(5)))


def serve_dist(folder):
    """The interface's built files over local HTTP, for the reference browser. As the
    program's own scheme does, a path with no file gets the page, so a reload of a route
    loads the interface again."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def translate_path(self, path):
            found = super().translate_path(path)
            return found if os.path.exists(found) else os.path.join(folder, "index.html")

    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# A painted page: a run of white pixels where the screen was black (any pixel size).
PAINTED_PIXELS = b"\xff" * 192


def screen_dump(desktop):
    import subprocess
    return subprocess.run(["xwd", "-root", "-silent", "-display", desktop.display], capture_output=True).stdout


def launch_once(binary, args):
    """Milliseconds from the process start to the page's first pixels on the screen, seen on
    the X server itself (no driver in between)."""
    with Desktop(screen="1280x800x24") as desktop:
        started = time.monotonic()
        desktop.run_direct(binary=binary, args=args)
        deadline = started + 30
        while time.monotonic() < deadline:
            if PAINTED_PIXELS in screen_dump(desktop):
                return (time.monotonic() - started) * 1000
        return None


def bench_launch():
    dist = os.path.join(build_dir(), "ui-dist")
    if not os.path.isdir(dist):
        print(f"launch: no interface build at {dist}; skipped")
        return
    server = serve_dist(dist)
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    ours, reference = [], []
    try:
        for _ in range(RUNS):
            ours.append(launch_once(os.path.join(build_dir(), "tovi"), []))
            reference.append(launch_once(MINIBROWSER, [url]))
    finally:
        server.shutdown()
    if None in ours or None in reference:
        print(f"launch: a run never painted (tovi {ours}, MiniBrowser {reference})")
        return
    ours_median, reference_median = statistics.median(ours), statistics.median(reference)
    print(f"launch to first paint (same page): tovi {ours_median:.0f} ms, MiniBrowser {reference_median:.0f} ms "
          f"(median of {RUNS}, screen polled by xwd); ratio {ours_median / reference_median:.2f}")


MOUNT_SCRIPT = """
    const done = arguments[arguments.length - 1];
    const check = () => document.querySelector('#root > .sk-app') ? setTimeout(check, 5) : done(performance.now());
    check();
"""


def bench_mount():
    """Navigation start to the interface replacing the skeleton, from inside the page."""
    times = []
    for _ in range(RUNS):
        with Desktop() as desktop:
            app = desktop.start_app()
            app.switch_to_main()
            app.execute_script("location.reload(); return null")
            time.sleep(0.05)
            app.wait_for("return document.readyState === 'complete'")
            times.append(app.execute_async_script(MOUNT_SCRIPT))
    print(f"navigation start to mount (reload of the main page): median {statistics.median(times):.0f} ms "
          f"of {RUNS}")


ROUND_TRIP_SCRIPT = """
    const [count, batches, done] = arguments;
    const bridge = window.__TOVI__.core;
    const channel = new MessageChannel();
    let pending = null;
    channel.port1.onmessage = () => pending();
    const hop = () => new Promise(resolve => { pending = resolve; channel.port2.postMessage(0); });
    // The page's clock is coarse (1 ms), so each sample is the mean of a batch of calls.
    const measure = async (call) => {
        const times = [];
        for (let batch = 0; batch < batches; batch++) {
            const start = performance.now();
            for (let i = 0; i < count; i++) {
                try { await call(); } catch (e) {}
            }
            times.push((performance.now() - start) / count);
        }
        return times;
    };
    (async () => ({
        command: await measure(() => bridge.invoke('check_accessibility_permission')),
        notFound: await measure(() => bridge.invoke('no_such_command')),
        hop: await measure(hop),
    }))().then(done);
"""


def spread(times):
    ordered = sorted(times)
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]  # noqa: E731
    return statistics.median(ordered), pick(0.1), pick(0.9)


BATCHES, CALLS = rounds(20), rounds(50)


def bench_round_trip():
    with Desktop() as desktop:
        app = desktop.start_app()
        app.switch_to_main()
        app.set_script_timeout(120000)
        app.wait_for("return !!window.__TOVI__")
        result = app.execute_async_script(ROUND_TRIP_SCRIPT, CALLS, BATCHES, timeout=150)
    command, not_found, hop = (spread(result[key]) for key in ("command", "notFound", "hop"))
    print(f"command round trip (check_accessibility_permission, {BATCHES} batches of {CALLS} calls): median {command[0]:.3f} ms, "
          f"p10 {command[1]:.3f}, p90 {command[2]:.3f}")
    print(f"  unknown command (answered on the main thread): median {not_found[0]:.3f} ms; "
          f"ratio command/unknown {command[0] / max(not_found[0], 1e-6):.2f}")
    print(f"  in-page MessageChannel hop: median {hop[0]:.3f} ms; ratio command/hop {command[0] / max(hop[0], 1e-6):.1f}")


def idle_cpu(desktop, binary, args, seconds):
    app = desktop.start_app(binary=binary, args=args)
    try:
        time.sleep(3)  # let the page settle
        before = procs.cpu_seconds(app.app_pid)
        time.sleep(seconds)
        return (procs.cpu_seconds(app.app_pid) - before) / seconds * 100
    finally:
        app.close()


def bench_idle(seconds=30):
    dist = os.path.join(build_dir(), "ui-dist")
    with Desktop() as desktop:
        ours = idle_cpu(desktop, os.path.join(build_dir(), "tovi"), [], seconds)
    reference = None
    if os.path.isdir(dist):
        server = serve_dist(dist)
        try:
            with Desktop() as desktop:
                reference = idle_cpu(desktop, MINIBROWSER,
                                     [f"http://127.0.0.1:{server.server_address[1]}/index.html"], seconds)
        finally:
            server.shutdown()
    line = f"idle CPU over {seconds} s (program and its web processes): tovi {ours:.2f} %"
    if reference is not None:
        line += f", MiniBrowser on the same page {reference:.2f} %; ratio {ours / max(reference, 0.01):.2f}"
    print(line)


if __name__ == "__main__":
    which = sys.argv[1] if len(sys.argv) > 1 else "all"
    if which in ("launch", "all"):
        bench_launch()
        bench_mount()
    if which in ("round-trip", "all"):
        bench_round_trip()
    if which in ("idle", "all"):
        bench_idle()

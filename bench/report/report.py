"""The figures of the whole program in one run, each beside its reference measured in the
same run, collected into one table printed at the end, and the stop-to-text plot.

    PYTHONPATH=tests TOVI_BUILD_DIR=build python3 bench/report/report.py [launch mount idle latency history size]

Every figure is a median with its spread (min-max below ten samples, p10-p90 from ten on).
Nothing is asserted on a figure; a section that fails, or a figure left without a sample,
makes the run end with status 1 once the table is printed. Environment: TOVI_BENCH_RUNS
(launches, mounts and dictations per length, default 5), TOVI_BENCH_IDLE_SECONDS (default
60; the idle figures include one over its second half), TOVI_BENCH_HISTORY_RUNS (default 5);
TOVI_BENCH_SHORT=1 makes each one run once, the idle period 5 s and the dictation one of 5 s.
"""

import glob
import gzip
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests"))
sys.path.insert(0, os.path.join(here, "..", "foundation"))
sys.path.insert(0, here)

import foundation_bench  # noqa: E402
from harness import Desktop, build_dir  # noqa: E402
from harness import procs  # noqa: E402
from harness.benchmark import rounds  # noqa: E402
import plot  # noqa: E402

MINIBROWSER = foundation_bench.MINIBROWSER
RUNS = int(os.environ.get("TOVI_BENCH_RUNS", rounds(5)))
IDLE_SECONDS = int(os.environ.get("TOVI_BENCH_IDLE_SECONDS", rounds(60, short=5)))
HISTORY_RUNS = int(os.environ.get("TOVI_BENCH_HISTORY_RUNS", rounds(5)))
LENGTHS = rounds((5, 30, 90), short=(5,))

# (figure, ours, reference, unit); ours and reference are lists of samples, a single
# number, or None.
rows = []
# What did not run: failed sections and figures without a sample.
failures = []


def summary(samples):
    """(median, low, high): min-max below ten samples, p10-p90 from ten on."""
    ordered = sorted(samples)
    if len(ordered) >= 10:
        pick = lambda q: ordered[int(round(q * (len(ordered) - 1)))]  # noqa: E731
        return statistics.median(ordered), pick(0.1), pick(0.9)
    return statistics.median(ordered), ordered[0], ordered[-1]


def precision(value):
    value = abs(value)
    return 0 if value >= 100 else 1 if value >= 10 else 2 if value >= 1 else 3


def fmt(value, unit):
    if value is None or (isinstance(value, list) and not value):
        return "n/a"
    if not isinstance(value, list):
        return f"{value:.{precision(value)}f} {unit}"
    median, low, high = summary(value)
    p = precision(median)
    return f"{median:.{p}f} {unit} [{low:.{p}f}-{high:.{p}f}] n={len(value)}"


def median_of(value):
    if value is None or (isinstance(value, list) and not value):
        return None
    return summary(value)[0] if isinstance(value, list) else value


def add(figure, ours, reference, unit):
    rows.append((figure, ours, reference, unit))
    if ours == [] or reference == []:
        failures.append(f"{figure}: no sample")
    print(f"  {figure}: tovi {fmt(ours, unit)}; reference {fmt(reference, unit)}", flush=True)


# ---- launch and mount ---------------------------------------------------------------------

def page_server():
    """The built interface over local HTTP for the reference browser, or (None, None)."""
    dist = os.path.join(build_dir(), "ui-dist")
    if not os.path.isdir(dist):
        return None, None
    server = foundation_bench.serve_dist(dist)
    return server, f"http://127.0.0.1:{server.server_address[1]}/index.html"


def bench_launch():
    server, url = page_server()
    if server is None:
        print("  launch: no interface build (ui-dist); skipped")
        return
    ours, reference = [], []
    try:
        for _ in range(RUNS):
            ours.append(foundation_bench.launch_once(os.path.join(build_dir(), "tovi"), []))
            reference.append(foundation_bench.launch_once(MINIBROWSER, [url]))
    finally:
        server.shutdown()
    add("launch to first paint (xwd poll)", [t for t in ours if t is not None],
        [t for t in reference if t is not None], "ms")


# The page itself tells when the interface replaced the skeleton, on its own clock
# (navigation start = 0): the interface marks the moment; a page without the mark counts from
# when the script saw the skeleton gone. A page that never mounts answers null after 20 s.
MOUNT_SCRIPT = """
    const done = arguments[arguments.length - 1];
    const limit = performance.now() + 20000;
    const check = () => {
        const mark = performance.getEntriesByName('tovi:mounted')[0];
        if (mark)
            done(mark.startTime);
        else if (document.querySelector('#root > *') && !document.querySelector('#root > .sk-app'))
            done(performance.now());
        else if (performance.now() > limit)
            done(null);
        else
            setTimeout(check, 5);
    };
    check();
"""


def open_page(app, url):
    """Under the driver the browser starts on about:blank whatever its arguments say, so the
    reference is sent to the page by a navigation (which returns once the page has loaded)."""
    app._call("POST", "/url", {"url": url})


def mount_once(binary, url):
    """Navigation start to the mounted interface of the main page, (first load, reload): the
    first load at the browser's start, and a reload once it has mounted, in the program and in
    the reference alike (a page reloaded while its first load still runs would measure that
    load's leftovers)."""
    with Desktop() as desktop:
        app = desktop.start_app(binary=binary)
        app.set_script_timeout(30000)
        if url is None:
            app.switch_to_main()
        else:
            open_page(app, url)
        app.wait_for("return document.readyState === 'complete'")
        first = app.execute_async_script(MOUNT_SCRIPT, timeout=40)
        if first is None:
            return None, None
        # The reference's first reload often holds its parser for most of a second before it
        # asks for the script (its engine's doing, not the page's), so the second is measured.
        for _ in range(2):
            app.execute_script("window.__before_reload = true; location.reload(); return null")
            app.wait_for("return !window.__before_reload && document.readyState === 'complete'")
            reload = app.execute_async_script(MOUNT_SCRIPT, timeout=40)
        return first, reload


def bench_mount():
    server, url = page_server()
    if server is None:
        print("  mount: no interface build (ui-dist); skipped")
        return
    ours, reference = [], []
    try:
        for _ in range(RUNS):
            ours.append(mount_once(os.path.join(build_dir(), "tovi"), None))
            reference.append(mount_once(MINIBROWSER, url))
    finally:
        server.shutdown()
    for index, which in ((1, "navigation start to mount (reload)"), (0, "navigation start to mount, first load")):
        add(which, [times[index] for times in ours if times[index] is not None],
            [times[index] for times in reference if times[index] is not None], "ms")


# ---- idle CPU and memory -------------------------------------------------------------------

def process_tree(pid):
    return [pid] + procs.descendants(pid)


def memory_kib(pids):
    """(Rss, Pss) summed over the processes, from smaps_rollup."""
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as handle:
                for line in handle:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def idle_samples(binary, url, second_url=None):
    """Share of one core over each 5 s window, and Pss/Rss samples (MiB) once a second,
    over IDLE_SECONDS, for the program and every process below it. A reference browser shows
    `url`, and `second_url` in a second window when given."""
    with Desktop() as desktop:
        app = desktop.start_app(binary=binary)
        if url is None:
            app.switch_to_main()
        else:
            open_page(app, url)
        if second_url is not None:
            app.switch_to_window(app._call("POST", "/window/new", {"type": "window"})["handle"])
            open_page(app, second_url)
        time.sleep(3)  # the page settles
        names = sorted({procs.command_name(pid) for pid in process_tree(app.app_pid)} - {None})
        cpu, pss, rss = [], [], []
        last = first = procs.cpu_seconds(app.app_pid)
        started = window_start = time.monotonic()
        while time.monotonic() - started < IDLE_SECONDS:
            time.sleep(1)
            resident, proportional = memory_kib(process_tree(app.app_pid))
            rss.append(resident / 1024)
            pss.append(proportional / 1024)
            now = time.monotonic()
            if now - window_start >= 5:
                spent = procs.cpu_seconds(app.app_pid)
                cpu.append((spent - last) / (now - window_start) * 100)
                last, window_start = spent, now
        # The whole period as well: at 5 s and 10 ms ticks a window's figure is coarse. And its
        # second half alone, once the start-up's own work (its garbage collections in each web
        # process) is over: what the program costs through the rest of the day.
        end = time.monotonic()
        spent = procs.cpu_seconds(app.app_pid)
        mean = (spent - first) / (end - started) * 100
        half = len(cpu) // 2
        rest = sum(cpu[half:]) / len(cpu[half:]) if cpu[half:] and half else None
        return cpu, pss, rss, names, mean, rest


def bench_idle():
    server, url = page_server()
    ours = idle_samples(os.path.join(build_dir(), "tovi"), None)
    reference = both = None
    if server is not None:
        try:
            reference = idle_samples(MINIBROWSER, url)
            # The program at rest holds two pages, each in a web process of its own: the main
            # window's and the floating button's. The same two in the reference browser.
            both = idle_samples(MINIBROWSER, url, url.replace("/index.html", "/record-button"))
        finally:
            server.shutdown()
    print(f"  processes measured: tovi {ours[3]}; reference {reference[3] if reference else []}")
    add(f"idle CPU over {IDLE_SECONDS} s (5 s windows)", ours[0], reference and reference[0], "% core")
    add(f"idle CPU over {IDLE_SECONDS} s, whole period", ours[4], reference and reference[4], "% core")
    if ours[5] is not None:
        add(f"idle CPU over {IDLE_SECONDS} s, its second half", ours[5], reference and reference[5], "% core")
    add(f"idle memory over {IDLE_SECONDS} s, Pss", ours[1], reference and reference[1], "MiB")
    add(f"idle memory over {IDLE_SECONDS} s, Rss", ours[2], reference and reference[2], "MiB")
    if both is not None:
        both_pages = "reference: both pages"
        add(f"idle CPU over {IDLE_SECONDS} s (5 s windows), {both_pages}", ours[0], both[0], "% core")
        add(f"idle CPU over {IDLE_SECONDS} s, whole period, {both_pages}", ours[4], both[4], "% core")
        if ours[5] is not None:
            add(f"idle CPU over {IDLE_SECONDS} s, its second half, {both_pages}", ours[5], both[5], "% core")
        add(f"idle memory over {IDLE_SECONDS} s, Pss, {both_pages}", ours[1], both[1], "MiB")


# ---- stop-to-text -----------------------------------------------------------------------

def bench_latency():
    program = os.path.join(build_dir(), "bench", "report", "bench_latency")
    if not os.access(program, os.X_OK):
        print(f"  latency: {program} is not built; skipped")
        return
    env = dict(os.environ, TOVI_BENCH_RUNS=str(RUNS))
    done = subprocess.run([program, *map(str, LENGTHS)], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"  latency: bench_latency ended with {done.returncode}: {done.stderr.strip()[-500:]}")
        failures.append(f"latency: bench_latency ended with {done.returncode}")
    samples = {}
    for line in done.stdout.splitlines():
        parts = line.split()
        if len(parts) == 5 and parts[0] == "latency":
            ours, alone = samples.setdefault(float(parts[1]), ([], []))
            ours.append(float(parts[3]))
            alone.append(float(parts[4]))
    series = {"TOVI STOP TO TEXT": [], "WHISPER-CLI ALONE": []}
    for length in sorted(samples):
        ours, alone = samples[length]
        add(f"stop-to-text, {length:g} s dictation", ours, alone, "s")
        series["TOVI STOP TO TEXT"].append((length, *summary(ours)))
        series["WHISPER-CLI ALONE"].append((length, *summary(alone)))
    if samples:
        out = os.path.join(build_dir(), "bench")
        os.makedirs(out, exist_ok=True)
        path = os.path.join(out, "latency.png")
        plot.write_plot(path, series, x_label="DICTATION LENGTH S", y_label="LATENCY S")
        print(f"  plot: {path}")


# ---- history --------------------------------------------------------------------------------

def bench_history():
    program = os.path.join(build_dir(), "bench", "database", "bench_history")
    if not os.access(program, os.X_OK):
        print(f"  history: {program} is not built; skipped")
        return
    figures = {}
    for _ in range(HISTORY_RUNS):
        done = subprocess.run([program], capture_output=True, text=True)
        if done.returncode != 0:
            print(f"  history: bench_history ended with {done.returncode}: {done.stderr.strip()[-500:]}")
            failures.append(f"history: bench_history ended with {done.returncode}")
        for line in done.stdout.splitlines():
            # NAME   ours X ms   sqlite3|bare Y ms   ratio Z
            if " ours " not in line or " ratio " not in line:
                continue
            name, rest = line.split(" ours ", 1)
            words = rest.split()
            try:
                ours, kind, reference = float(words[0]), words[2], float(words[3])
            except (IndexError, ValueError):
                continue
            entry = figures.setdefault(name.strip(), (kind, [], []))
            entry[1].append(ours)
            entry[2].append(reference)
    for name, (kind, ours, reference) in figures.items():
        add(f"history {name} (vs {kind})", ours, reference, "ms")


# ---- sizes ----------------------------------------------------------------------------------

def folder_size(path):
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            full = os.path.join(root, name)
            if not os.path.islink(full):
                total += os.path.getsize(full)
    return total


def bench_size():
    program = os.path.join(build_dir(), "tovi")
    if os.path.exists(program):
        add("program size, as built (with debug info)", os.path.getsize(program) / 2**20, None, "MiB")
        stripped = os.path.join(build_dir(), "bench", "tovi.stripped")
        os.makedirs(os.path.dirname(stripped), exist_ok=True)
        if subprocess.run(["strip", "-o", stripped, program]).returncode == 0:
            add("program size, stripped", os.path.getsize(stripped) / 2**20, None, "MiB")
            os.remove(stripped)
    resources = os.path.join(build_dir(), "resources")
    if os.path.isdir(resources):
        add("resources beside the program", folder_size(resources) / 2**20, None, "MiB")
    scripts = glob.glob(os.path.join(build_dir(), "ui-dist", "**", "*.js"), recursive=True)
    if scripts:
        raw = sum(os.path.getsize(path) for path in scripts)
        packed = 0
        for path in scripts:
            with open(path, "rb") as handle:
                packed += len(gzip.compress(handle.read(), 9))
        add(f"interface scripts ({len(scripts)} files)", raw / 1024, None, "KiB")
        add("interface scripts, gzip -9", packed / 1024, None, "KiB")


# ---- the table --------------------------------------------------------------------------------

def print_table():
    header = ("figure", "tovi: median [spread]", "reference: median [spread]", "ratio")
    lines = []
    for figure, ours, reference, unit in rows:
        ours_median, reference_median = median_of(ours), median_of(reference)
        ratio = f"{ours_median / reference_median:.2f}" if ours_median and reference_median else ""
        lines.append((figure, fmt(ours, unit), "-" if reference is None else fmt(reference, unit), ratio))
    widths = [max(len(row[i]) for row in [header, *lines]) for i in range(4)]
    print()
    print("== report")
    print("References: the engine's MiniBrowser on the same built page over local HTTP (launch, mount, idle;")
    print("idle also with the program's two pages, in two windows);")
    print("whisper-cli alone on one WAV of the same audio (stop-to-text); the sqlite3 shell on the same")
    print("100,000-entry file, or the bare database call (history). Spread: min-max below ten samples, else p10-p90.")
    print(" | ".join(h.ljust(w) for h, w in zip(header, widths)))
    print("-+-".join("-" * w for w in widths))
    for line in lines:
        print(" | ".join(cell.ljust(w) for cell, w in zip(line, widths)))


SECTIONS = {
    "launch": bench_launch,
    "mount": bench_mount,
    "idle": bench_idle,
    "latency": bench_latency,
    "history": bench_history,
    "size": bench_size,
}

if __name__ == "__main__":
    for name in sys.argv[1:] or list(SECTIONS):
        print(f"-- {name}", flush=True)
        try:
            SECTIONS[name]()
        except Exception as error:  # one failing figure must not lose the others
            print(f"  {name} failed: {error!r}", flush=True)
            failures.append(f"{name} failed: {error!r}")
    print_table()
    if failures:
        print("\nThese did not run:\n  " + "\n  ".join(failures))
        sys.exit(1)

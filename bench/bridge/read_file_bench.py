"""plugin:fs|read_file of a 60 MiB file, from the page's call to its Uint8Array, against `cat`
of the same file into /dev/null (through GNU time): the time of each, and the memory it takes
at its peak. For the program and its web processes that is the growth of their peak resident
size over their size before the first read (fresh processes); for cat its whole peak size."""

import os
import statistics
import subprocess
import sys
import time

from harness import Desktop, procs
from harness.benchmark import rounds

SIZE = 60 << 20
ROUNDS = rounds(5)

READ = """
    const [path, done] = arguments;
    const started = performance.now();
    window.__TOVI__.core.invoke("plugin:fs|read_file", { path })
        .then((bytes) => done({ ms: performance.now() - started, length: bytes.length }),
              (error) => done({ error: String(error) }));
"""


def status(pid, field):
    with open(f"/proc/{pid}/status") as handle:
        for line in handle:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as handle:
        handle.write("5")


def web_processes(app):
    # One a window; the main window's grows, the other's does not.
    return [pid for pid in procs.descendants(app.app_pid) if procs.command_name(pid) == "WebKitWebProces"]


def cat_round(path):
    """cat's time, and its peak size as GNU time reports it (a child forked from Python would
    count Python's pages)."""
    started = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "cat", path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    return (time.perf_counter() - started) * 1000, int(done.stderr.split()[-1]) * 1024


def mib(value):
    return value / (1 << 20)


def main():
    with Desktop(pulse=False) as desktop:
        app = desktop.start_app()
        app.switch_to_main()
        app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        path = os.path.join(desktop.data_home, "com.orvane.tovi", "bench.bin")
        with open(path, "wb") as handle:
            handle.write(os.urandom(SIZE))
        pages = web_processes(app)
        processes = [app.app_pid, *pages]
        for pid in processes:
            reset_peak(pid)
        before = {pid: status(pid, "VmRSS") for pid in processes}
        times = []
        for round_index in range(ROUNDS):
            answer = app.execute_async_script(READ, path, timeout=120)
            if "error" in answer or answer["length"] != SIZE:
                raise SystemExit(f"read_file failed: {answer}")
            times.append(answer["ms"])
            if round_index == 0:
                program_peak = status(app.app_pid, "VmHWM") - before[app.app_pid]
                page_peak = max(status(pid, "VmHWM") - before[pid] for pid in pages)
        program_held = status(app.app_pid, "VmRSS") - before[app.app_pid]
        cat = [cat_round(path) for _ in range(ROUNDS)]
    cat_ms = statistics.median(ms for ms, _ in cat)
    cat_peak = statistics.median(peak for _, peak in cat)
    ours_ms = statistics.median(times)
    print(f"read_file of {mib(SIZE):.0f} MiB into the page (time: median of {ROUNDS} rounds; memory: the first)")
    print(f"  bridge read_file  {ours_ms:8.1f} ms   peak growth: program {mib(program_peak):.0f} MiB,"
          f" web process {mib(page_peak):.0f} MiB; program still {mib(program_held):.0f} MiB above after {ROUNDS}")
    print(f"  cat > /dev/null   {cat_ms:8.1f} ms   peak size {mib(cat_peak):.1f} MiB")
    print(f"  ratio to cat: time {ours_ms / cat_ms:.0f}; peak memory per byte read: program "
          f"{program_peak / SIZE:.1f}, web process {page_peak / SIZE:.1f}")


if __name__ == "__main__":
    sys.exit(main())

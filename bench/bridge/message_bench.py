"""A command whose argument object has 130,000 keys (1.1 MB of JSON), from the page's call to
its answer, against the engine's own JSON.parse of the same text in the page: the time of
each, and the processor time the program's main thread spent on the message."""

import os
import statistics
import sys

from harness import Desktop
from harness.benchmark import rounds

KEYS = 130_000
ROUNDS = rounds(5)

# The answer is left in the page and fetched afterwards: while the main thread is busy the
# driver cannot wait on the page.
SEND = """
    const [count] = arguments;
    const done = (result) => { window.benchAnswer = result; };
    window.benchAnswer = null;
    const args = {};
    for (let index = 0; index < count; index++) args[index.toString(36)] = 1;
    const text = JSON.stringify(args);
    let started = performance.now();
    JSON.parse(text);
    const parse = performance.now() - started;
    started = performance.now();
    window.__TOVI__.core.invoke("get_settings", args)
        .then(() => done({ ms: performance.now() - started, parse, size: text.length }),
              (error) => done({ error: String(error) }));
"""


def main_thread_cpu(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    with Desktop(pulse=False) as desktop:
        app = desktop.start_app()
        app.switch_to_main()
        app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        rounds = []
        for _ in range(ROUNDS):
            before = main_thread_cpu(app.app_pid)
            app.execute_script(SEND, KEYS)
            answer = app.wait_for("return window.benchAnswer", timeout=300, interval=0.5)
            if "error" in answer:
                raise SystemExit(f"the command failed: {answer}")
            rounds.append((answer["ms"], answer["parse"], main_thread_cpu(app.app_pid) - before, answer["size"]))
    ours = statistics.median(ms for ms, _, _, _ in rounds)
    parse = statistics.median(parse for _, parse, _, _ in rounds)
    main_cpu = statistics.median(cpu for _, _, cpu, _ in rounds)
    print(f"get_settings with {KEYS:,} argument keys ({rounds[0][3] / 1e6:.1f} MB), median of {ROUNDS} rounds")
    print(f"  bridge call        {ours:8.1f} ms   main thread CPU {main_cpu * 1000:.0f} ms")
    print(f"  page's JSON.parse  {parse:8.1f} ms")
    print(f"  ratio to JSON.parse: {ours / parse:.1f}")


if __name__ == "__main__":
    sys.exit(main())

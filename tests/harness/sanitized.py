"""Runs one end-to-end script against the sanitizer build (AddressSanitizer with UBSan) and
fails it on any sanitizer report, whether or not the script itself passed.

    PYTHONPATH=tests TOVI_BUILD_DIR=build-asan python3 -m harness.sanitized tests/e2e/test_x.py

AddressSanitizer and LeakSanitizer write their reports into a folder of this run (log_path).
UBSan, linked in with them, writes to the standard error whatever log_path says, so the
harness keeps the standard error of every process it starts without a reader (and the
driver's log, which holds the program's) in a second folder, searched for reports here. A
script that reads a program's standard error itself sees any report there.

The suppressions (tests/sanitizers/) cover the engine's own libraries only; each says why.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from harness.desktop import source_dir

# The first line of every report, from any of the sanitizers.
REPORT_MARKERS = ("runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "SUMMARY: UndefinedBehavior")
# How much of a standard error file is shown from its first report on.
SHOWN_LINES = 80


def sanitizer_environment(reports, output):
    suppressions = os.path.join(source_dir(), "tests", "sanitizers")
    # A report ends the process at once (UBSan's checks are built not to recover either),
    # so a fault cannot hide behind a test that goes on.
    return {
        "ASAN_OPTIONS": f"log_path={os.path.join(reports, 'report')}:halt_on_error=1:detect_leaks=1",
        "UBSAN_OPTIONS": f"halt_on_error=1:print_stacktrace=1:suppressions={os.path.join(suppressions, 'ubsan.supp')}",
        "LSAN_OPTIONS": f"suppressions={os.path.join(suppressions, 'lsan.supp')}:print_suppressions=0",
        "TOVI_SANITIZER_OUTPUT": output,
    }


def reports_in(reports, output):
    """(name, text) of every report: the report files, and each standard error file from its
    first report on."""
    found = []
    for name in sorted(os.listdir(reports)):
        with open(os.path.join(reports, name), errors="replace") as handle:
            found.append((name, handle.read()))
    for name in sorted(os.listdir(output)):
        with open(os.path.join(output, name), errors="replace") as handle:
            lines = handle.read().splitlines()
        first = next((index for index, line in enumerate(lines) if any(mark in line for mark in REPORT_MARKERS)),
                     None)
        if first is not None:
            found.append((name, "\n".join(lines[first:first + SHOWN_LINES])))
    return found


def main(arguments):
    if len(arguments) < 1:
        print("usage: python3 -m harness.sanitized SCRIPT [ARGUMENTS...]", file=sys.stderr)
        return 2
    folder = tempfile.mkdtemp(prefix="tovi-sanitizer-")
    reports, output = os.path.join(folder, "reports"), os.path.join(folder, "stderr")
    os.makedirs(reports)
    os.makedirs(output)
    try:
        environment = dict(os.environ)
        environment.update(sanitizer_environment(reports, output))
        status = subprocess.run([sys.executable, *arguments], env=environment).returncode
        found = reports_in(reports, output)
        for name, text in found:
            print(f"---- sanitizer report in {name} ----\n{text}", file=sys.stderr)
        if found:
            print(f"{len(found)} sanitizer report(s): the script fails whatever it answered ({status})",
                  file=sys.stderr)
            return 1
        return status
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

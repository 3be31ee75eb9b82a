"""Waiting on the desktop from outside the page: the one polling loop of the tests."""

import time


def poll(probe, timeout=10, interval=0.1):
    """Calls `probe` until it answers something true, for about `timeout` seconds, and returns
    its last answer (something false when the time ran out). The probe runs at least once,
    and once more after the time is up, so a slow probe still gets its last look."""
    deadline = time.monotonic() + timeout
    while True:
        answer = probe()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(interval)


def wait_until(probe, timeout=10, what="the condition", interval=0.1, error=AssertionError):
    """Calls `probe` until it answers something true and returns that answer; raises `error`
    naming `what` when `timeout` seconds pass first. `what` may be a function, asked only on
    time-out, so that the message can tell what there was instead."""
    answer = poll(probe, timeout, interval)
    if answer:
        return answer
    raise error(f"timed out after {timeout} s waiting for {what() if callable(what) else what}")


def read_if_present(path, binary=False):
    """The file's text (or bytes), or None while it does not exist."""
    try:
        if binary:
            with open(path, "rb") as handle:
                return handle.read()
        with open(path, encoding="utf-8", errors="replace") as handle:
            return handle.read()
    except FileNotFoundError:
        return None


def wait_for_file_text(path, timeout=10, what=None, interval=0.05):
    """Waits until `path` holds some text (another process writing its answer there) and
    returns it, stripped."""
    return wait_until(lambda: (read_if_present(path) or "").strip(), timeout, what or f"some text in {path}",
                      interval=interval)

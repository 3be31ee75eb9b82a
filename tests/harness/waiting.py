"""Waiting on the desktop from outside the page."""

import time


def wait_until(probe, timeout=10, what="the condition", interval=0.1):
    """Calls `probe` until it answers something true and returns that answer; raises
    AssertionError naming `what` when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        answer = probe()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)

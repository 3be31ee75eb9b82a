"""End-to-end harness: runs the real program in an isolated desktop session.

    from harness import Desktop

    with Desktop() as desktop:              # Xvfb, session bus, fresh XDG folders
        app = desktop.start_app()           # build/tovi --automation through WebKitWebDriver
        app.switch_to_window_by_url("/record-button")
        app.execute_script("return document.title")
        desktop.read_log()

Everything started here is stopped by process id when the block ends, also on failure.
See tests/harness/README.md.
"""

from harness.desktop import Desktop, HarnessError, Monitor, build_dir, program_version, source_dir, tovi_binary
from harness.waiting import poll, read_if_present, wait_for_file_text, wait_until
from harness.webdriver import AppSession, WebDriverError

__all__ = [
    "AppSession",
    "Desktop",
    "HarnessError",
    "Monitor",
    "poll",
    "read_if_present",
    "WebDriverError",
    "build_dir",
    "source_dir",
    "tovi_binary",
    "wait_for_file_text",
    "wait_until",
]

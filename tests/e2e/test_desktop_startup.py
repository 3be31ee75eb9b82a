"""The start-up hook of the real program: its log line, a history database that cannot be
opened, the floating button from the settings, and the tray without a watcher."""

import ctypes
import json
import os
import platform
import subprocess
import unittest

from harness import Desktop, poll, program_version
from harness.xlib import x11
from desktop_support import registered_items, registered_service, start_watcher, switch_to_main

SETUP_FAILURE = "Failed to setup app: error encountered during setup hook: "


def expected_os_version():
    for path in ("/etc/os-release", "/usr/lib/os-release"):
        try:
            with open(path) as handle:
                for line in handle:
                    if line.startswith("VERSION_ID="):
                        value = line.strip().split("=", 1)[1].strip("\"'")
                        if value:
                            return value
        except OSError:
            continue
    return platform.release() or "Unknown"


def visible_windows(desktop, pid):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ".*"],
                          env=desktop.env, capture_output=True, text=True)
    return done.stdout.split()


class SystemTrayManager:
    """An XEmbed system tray (the _NET_SYSTEM_TRAY_S0 selection owner) that records the
    dock requests icons send it."""

    CLIENT_MESSAGE = 33

    def __init__(self, display):
        x = self.x = x11()
        self.display = x.XOpenDisplay(display.encode())
        root = x.XDefaultRootWindow(self.display)
        self.window = x.XCreateSimpleWindow(self.display, root, 0, 0, 1, 1, 0, 0, 0)
        self.opcode = x.XInternAtom(self.display, b"_NET_SYSTEM_TRAY_OPCODE", 0)
        x.XSetSelectionOwner(self.display, x.XInternAtom(self.display, b"_NET_SYSTEM_TRAY_S0", 0), self.window, 0)
        x.XSync(self.display, 0)
        self.docked = []

    def pump(self, seconds):
        """The windows that asked to dock, once one did or `seconds` passed."""
        event = ctypes.create_string_buffer(192)

        def read_requests():
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, event)
                kind = ctypes.c_int.from_buffer(event).value
                message_type = ctypes.c_ulong.from_buffer(event, 40).value
                if kind == self.CLIENT_MESSAGE and message_type == self.opcode:
                    request = ctypes.c_long.from_buffer(event, 64).value
                    if request == 0:  # SYSTEM_TRAY_REQUEST_DOCK
                        self.docked.append(ctypes.c_long.from_buffer(event, 72).value)
            return self.docked

        return poll(read_requests, seconds, interval=0.05)

    def close(self):
        self.x.XCloseDisplay(self.display)


class StartupTest(unittest.TestCase):
    def test_the_startup_line_comes_first(self):
        with Desktop() as desktop:
            watcher = start_watcher(desktop)
            desktop.run_direct()
            registered_service(watcher)
            log = desktop.wait_for_log("[startup]")
            first = log.splitlines()[0]
            self.assertRegex(first, r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[tovi_desktop_lib\]\[INFO\] ")
            self.assertTrue(first.endswith(
                f"[startup] Tovi {program_version()} on linux {expected_os_version()} (x86_64); "
                "microphone=not-applicable accessibility=not-applicable"), first)

    def test_a_database_that_cannot_be_opened_stops_before_the_tray(self):
        with Desktop() as desktop:
            watcher = start_watcher(desktop)
            # A folder where the database file should be: SQLite cannot open it.
            os.makedirs(os.path.join(desktop.data_dir, "tovi.db", "blocker"))
            program = desktop.run_direct()
            _, stderr = program.communicate(timeout=30)
            self.assertNotEqual(program.returncode, 0)
            stderr = stderr.decode(errors="replace")
            self.assertIn(SETUP_FAILURE, stderr)
            self.assertGreater(len(stderr.split(SETUP_FAILURE, 1)[1].strip()), 0, "the database's text follows")
            self.assertIn(f"[startup] Tovi {program_version()} on linux", desktop.read_log())
            # The program has ended, so a registration it made has reached the watcher first.
            self.assertEqual(registered_items(desktop), [], "the tray is not created")
            self.assertFalse([line for line in watcher.lines if line.startswith("registered")])

    def test_show_record_button_places_the_floating_button(self):
        with Desktop() as desktop:
            start_watcher(desktop)
            os.makedirs(desktop.data_dir, exist_ok=True)
            settings = {
                "accentColor": "#6366f1", "allowAnalytics": True, "allowSounds": True, "allowAutoUpdate": True,
                "allowNotifications": True, "notificationType": "system", "showDockIcon": True,
                "showTrayIcon": True, "showRecordButton": True, "startMinimized": False,
                "quitOnWindowClose": False, "theme": "system", "liveTranscriptionEnabled": False,
            }
            with open(os.path.join(desktop.data_dir, "settings.json"), "w") as handle:
                json.dump(settings, handle, indent=2)
            program = desktop.run_direct()
            shapes = []

            def floating_buttons():
                shapes[:] = [desktop.window_geometry(window) for window in visible_windows(desktop, program.pid)]
                return [shape for shape in shapes if shape[2:] == (100, 100)]

            buttons = poll(floating_buttons, 20, interval=0.2)
            # Xvfb's only monitor is 1920x1080 at scale 1: bottom centre, 80 above the edge.
            self.assertEqual(buttons, [(910, 900, 100, 100)], shapes)

    def test_without_a_watcher_the_tray_falls_back_and_still_answers(self):
        with Desktop() as desktop:
            tray = SystemTrayManager(desktop.display)
            app = desktop.start_app()
            try:
                self.assertEqual(len(tray.pump(20)), 1, "the icon asks the XEmbed tray to dock it")
            finally:
                tray.close()
            switch_to_main(app)
            desktop.wait_for_log("[startup]")
            self.assertEqual(app.invoke("update_tray_icon", {"recordingState": "recording"}), {"ok": None})
            self.assertEqual(app.invoke("update_tray_icon", {"recordingState": "idle"}), {"ok": None})


if __name__ == "__main__":
    unittest.main(verbosity=2)

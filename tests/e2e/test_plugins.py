"""The framework plugins through the real program's bridge, from both windows: every
granted command runs, every command outside the grant is refused."""

import json
import os
import unittest
from pathlib import Path

from harness import Desktop, program_version, wait_until

WINDOWS = ("main", "record-button")


def switch_to(app, label, timeout=15):
    """Makes the window `label` current: the record-button window's address ends in
    "/record-button"; the main window is the other one, whichever page its router shows."""
    def switched():
        for handle in app.window_handles():
            app.switch_to_window(handle)
            try:
                path = app.url().split("?", 1)[0].split("#", 1)[0]
                ready = app.execute_script("return document.readyState === 'complete' && !!window.__TOVI__")
            except Exception:
                continue
            if ready and path.endswith("/record-button") == (label == "record-button"):
                return True
        return False

    wait_until(switched, timeout, f"the {label} window", error=LookupError)
# The web view's own data folder under the local data folder (denied by the grant).
WEB_DATA_FOLDER = "webkitgtk"

# Commands of the plugins that the grant does not list.
OUTSIDE_THE_GRANT = [
    ("plugin:fs|write_text_file", {"path": "x.txt", "data": "x", "options": {"baseDir": 14}}),
    ("plugin:fs|remove", {"path": "x.txt", "options": {"baseDir": 14}}),
    ("plugin:fs|rename", {"oldPath": "a", "newPath": "b"}),
    ("plugin:shell|execute", {"program": "sh", "args": ["-c", "true"]}),
    ("plugin:shell|spawn", {"program": "sh", "args": []}),
    ("plugin:store|set_everything", {"rid": 1}),
    ("plugin:process|kill", {}),
    ("plugin:updater|uninstall", {}),
    ("plugin:notification|bogus", {}),
    ("plugin:app|set_app_theme", {"theme": "dark"}),
]


class PluginsThroughTheBridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.desktop.__enter__()
        home = Path(cls.desktop.data_home)
        cls.opened = Path(cls.desktop.root) / "opened.txt"
        # The desktop's handler for mailto: URLs: a script that notes each URL it gets.
        handler = Path(cls.desktop.root) / "handler.sh"
        handler.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{cls.opened}'\n")
        handler.chmod(0o755)
        applications = home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "tovi-test-mail.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + str(handler)
            + " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n")
        (applications / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/mailto=tovi-test-mail.desktop\n")
        cls.data = Path(cls.desktop.data_dir)
        (cls.data / WEB_DATA_FOLDER).mkdir(parents=True, exist_ok=True)
        (cls.data / WEB_DATA_FOLDER / "Cookies").write_text("web view data")
        (cls.data / "probe.txt").write_text("line one\nline two\n")
        cls.app = cls.desktop.start_app()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def switch(self, label):
        switch_to(self.app, label)

    def ok(self, command, args=None):
        answer = self.app.invoke(command, args or {})
        self.assertIn("ok", answer, f"{command}: {answer}")
        return answer["ok"]

    def refused(self, command, args=None):
        answer = self.app.invoke(command, args or {})
        self.assertIn("error", answer, f"{command}: {answer}")
        return answer["error"]

    def test_commands_outside_the_grant_are_refused_in_both_windows(self):
        for label in WINDOWS:
            self.switch(label)
            for command, args in OUTSIDE_THE_GRANT:
                with self.subTest(window=label, command=command):
                    self.assertEqual(self.refused(command, args), f"Command {command} not allowed by ACL")
        self.assertTrue((self.data / "probe.txt").exists())

    def test_granted_commands_work_in_both_windows(self):
        for label in WINDOWS:
            with self.subTest(window=label):
                self.switch(label)
                self.assertEqual(self.ok("plugin:app|version"), program_version())
                self.assertEqual(self.ok("plugin:app|name"), "Tovi")
                self.assertEqual(self.ok("plugin:app|identifier"), "com.orvane.tovi")

                self.assertIs(self.ok("plugin:fs|exists", {"path": str(self.data / "probe.txt")}), True)
                self.assertEqual(self.ok("plugin:fs|read_text_file", {"path": "probe.txt", "options": {"baseDir": 14}}),
                                 "line one\nline two\n")
                rid = self.ok("plugin:fs|read_text_file_lines", {"path": str(self.data / "probe.txt")})
                self.assertEqual(self.ok("plugin:fs|read_text_file_lines_next", {"rid": rid}), ["line one", False])
                made = self.data / f"made-{label}" / "inner"
                self.assertIsNone(self.ok("plugin:fs|mkdir", {"path": str(made), "options": {"recursive": True}}))
                self.assertTrue(made.is_dir())
                names = [entry["name"] for entry in self.ok("plugin:fs|read_dir", {"path": str(self.data)})]
                self.assertIn("probe.txt", names)
                self.assertTrue(self.refused("plugin:fs|read_text_file",
                                             {"path": str(self.data / WEB_DATA_FOLDER / "Cookies")}).startswith("forbidden path"))
                self.assertTrue(self.refused("plugin:fs|read_text_file",
                                             {"path": str(self.data / ".." / ".." / "probe.txt")}).startswith("forbidden path"))

                store = f"e2e-{label}.json"
                rid = self.ok("plugin:store|load", {"path": store})
                self.assertIsNone(self.ok("plugin:store|set", {"rid": rid, "key": "window", "value": label}))
                self.assertEqual(self.ok("plugin:store|get", {"rid": rid, "key": "window"}), [label, True])
                self.assertEqual(json.loads((self.data / store).read_text()), {"window": label})

                url = f"mailto:{label}@orvane.invalid"
                self.assertIsNone(self.ok("plugin:shell|open", {"path": url}))
                self.wait_for_opened(url)
                self.assertIn("not allowed by the shell open scope",
                              self.refused("plugin:shell|open", {"path": "file:///etc/passwd"}))

                self.assertIs(self.ok("plugin:notification|is_permission_granted"), True)
                # The build's endpoints point nowhere: the check runs and reports that.
                self.assertIn("Could not fetch a valid release JSON",
                              self.refused("plugin:updater|check", {"timeout": 3000}))

    def wait_for_opened(self, url):
        wait_until(lambda: self.opened.exists() and url in self.opened.read_text().splitlines(), 10,
                   f"{url} to reach the desktop's handler")


class ProcessRestart(unittest.TestCase):
    def test_restart_starts_the_program_again_with_its_arguments(self):
        with Desktop() as desktop:
            app = desktop.start_app()
            desktop.wait_for_log("[startup] Tovi")
            switch_to(app, "main")
            pid = app.app_pid
            before = Path(f"/proc/{pid}/cmdline").read_bytes()
            # The page's promise never settles: the process image is replaced under it. The
            # call is made after the script has answered, so the driver hears its answer first.
            app.execute_script(
                "setTimeout(() => window.__TOVI__.core.invoke('plugin:process|restart', {}), 300); return true")
            wait_until(lambda: desktop.read_log().count("[startup] Tovi") >= 2, 20, "the program to start again")
            self.assertEqual(Path(f"/proc/{pid}/cmdline").read_bytes(), before, "same process, same arguments")
            self.assertIn(b"--automation", before)
            # The new start opened the log itself; the old start's descriptor did not survive.
            log = os.path.realpath(desktop.log_path)
            opened = [fd for fd in os.listdir(f"/proc/{pid}/fd")
                      if os.path.realpath(f"/proc/{pid}/fd/{fd}") == log]
            self.assertEqual(len(opened), 1, f"the log is open as descriptors {opened}")


if __name__ == "__main__":
    unittest.main(verbosity=2)

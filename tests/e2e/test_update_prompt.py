"""The update prompt of the real program against a loopback update server.

The program is the update test build (build/tests/update/tovi_update_test): the same program,
asking http://127.0.0.1:PORT/update/latest.json, then /latest.json, and trusting the key
build/tests/update/key.pub. It is copied into a folder of its own as `tovi`, since an
install replaces the folder of the running program. The new version in the package is a
script that writes down its version and arguments, which the restart starts.
"""

# ctest-label: sanitized

import http.server
import json
import os
import shutil
import subprocess
import tarfile
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness import Desktop, build_dir, program_version, wait_until
from test_views import screenshot_dir

CURRENT_VERSION = program_version()
# The next patch release: newer than the program, so it is offered.
NEW_VERSION = ".".join([*CURRENT_VERSION.split(".")[:2], str(int(CURRENT_VERSION.split(".")[2]) + 1)])
PORT = int(os.environ.get("TOVI_TEST_UPDATE_PORT", "47613"))
PAD_BYTES = 3 * 1024 * 1024


def base36(number):
    digits = ""
    while True:
        number, digit = divmod(number, 36)
        digits = "0123456789abcdefghijklmnopqrstuvwxyz"[digit] + digits
        if number == 0:
            return digits


def update_build():
    return Path(build_dir()) / "tests" / "update"


class UpdateServer:
    """Serves the update description and the package; the package's second half waits for
    `release` so the test can look at the prompt in the middle of the download. The paths in
    `trickled` are answered two bytes a second instead, until the program hangs up; each such
    answer is kept in `trickles` as [path, start, end], the end None while it goes on."""

    def __init__(self):
        self.description = b""
        self.package = b""
        self.release = threading.Event()
        self.requests = []
        self.trickled = set()
        self.trickles = []
        self.answered = {}
        self.stopping = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append((self.path, {k.lower(): v for k, v in self.headers.items()}))
                if self.path in server.trickled:
                    self.trickle()
                elif self.path == "/latest.json":
                    self.answer(server.description, "application/json")
                elif self.path == "/package.tar.gz":
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(server.package)))
                    self.end_headers()
                    half = len(server.package) // 2
                    self.wfile.write(server.package[:half])
                    self.wfile.flush()
                    server.release.wait(60)
                    self.wfile.write(server.package[half:])
                else:
                    self.send_error(404)

            def trickle(self):
                record = [self.path, time.monotonic(), None]
                server.trickles.append(record)
                self.send_response(200)
                self.send_header("Content-Length", str(1 << 20))
                self.end_headers()
                try:
                    while not server.stopping.is_set():
                        self.wfile.write(b"{ ")
                        self.wfile.flush()
                        server.stopping.wait(1)
                except OSError:
                    pass
                record[2] = time.monotonic()
                self.close_connection = True

            def answer(self, body, content_type):
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                server.answered[self.path] = time.monotonic()

            def log_message(self, *args):
                pass

        try:
            self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        except OSError as error:
            raise unittest.SkipTest(f"the update test port {PORT} is taken: {error}")
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class UpdatePromptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.binary = update_build() / "tovi_update_test"
        if not cls.binary.exists() or not shutil.which("minisign"):
            raise unittest.SkipTest(f"{cls.binary} is not built (it needs minisign)")
        cls.root = Path(tempfile.mkdtemp(prefix="tovi-update-prompt-"))
        cls.server = UpdateServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.server.requests.clear()
        self.server.release.clear()
        self.server.trickled.clear()
        self.server.trickles.clear()
        self.server.answered.clear()
        self.work = Path(tempfile.mkdtemp(dir=self.root))
        self.install_dir = self.work / "install" / "tovi"
        self.install_dir.mkdir(parents=True)
        shutil.copy2(self.binary, self.install_dir / "tovi")
        self.marker = self.work / "restarted.txt"
        self.desktop = Desktop(pulse=False).__enter__()
        self.addCleanup(self.desktop.close)

    def publish(self, tamper=False, trusted_comment=None):
        """Builds, signs and serves a package of the new version."""
        release = self.work / "release"
        release.mkdir()
        (release / "tovi").write_text(
            f'#!/bin/sh\nprintf "tovi {NEW_VERSION}" > "{self.marker}.part"\n'
            f'for argument in "$@"; do printf " %s" "$argument" >> "{self.marker}.part"; done\n'
            f'mv "{self.marker}.part" "{self.marker}"\n')
        (release / "tovi").chmod(0o755)
        # Incompressible padding, so the download comes in many pieces.
        (release / "padding.bin").write_bytes(os.urandom(PAD_BYTES))
        package = self.work / "package.tar.gz"
        with tarfile.open(package, "w:gz") as archive:
            for entry in sorted(release.iterdir()):
                archive.add(entry, arcname=entry.name)
        comment = ["-t", trusted_comment] if trusted_comment is not None else []
        subprocess.run(["minisign", "-S", "-s", str(update_build() / "key.sec"), "-m", str(package),
                        "-x", str(self.work / "package.minisig"), *comment], check=True, capture_output=True)
        body = bytearray(package.read_bytes())
        if tamper:
            body[len(body) // 2] ^= 0x01
        self.server.package = bytes(body)
        self.server.description = json.dumps({
            "version": NEW_VERSION,
            "notes": "Faster start",
            "pub_date": "2026-12-20T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"http://127.0.0.1:{PORT}/package.tar.gz",
                                           "signature": (self.work / "package.minisig").read_text()}},
        }).encode()

    def start(self):
        app = self.desktop.start_app(binary=str(self.install_dir / "tovi"))
        app.switch_to_main(timeout=20)
        # The prompt asks five seconds after the main layout mounts.
        try:
            app.wait_for("return document.body.innerText.includes('Update available')", timeout=40)
        except TimeoutError:
            self.fail(f"no update prompt; the page shows:\n{app.execute_script('return document.body.innerText')}"
                      f"\nrequests: {self.server.requests}")
        return app

    def prompt_text(self, app):
        return app.execute_script(
            "const alert = document.querySelector('[role=alert]'); return alert ? alert.innerText : null")

    def test_the_prompt_downloads_installs_and_restarts_into_the_new_version(self):
        # The publisher's trusted comment ends in a no-break space, which is signed with it.
        self.publish(trusted_comment=f"Tovi {NEW_VERSION}\u00a0")
        app = self.start()
        self.assertIn(f"Version {NEW_VERSION}", self.prompt_text(app))
        # The check fell back to the second endpoint and told the server who asks.
        paths = [path for path, _ in self.server.requests]
        self.assertEqual(paths[:2], ["/update/latest.json", "/latest.json"])
        headers = self.server.requests[1][1]
        self.assertEqual((headers.get("x-tovi-version"), headers.get("x-tovi-platform")), (CURRENT_VERSION, "linux"))

        app.execute_script(
            "[...document.querySelectorAll('[role=alert] button')].find(b => b.textContent.trim() === 'Install').click()")
        # Half of the package has come: the prompt counts it.
        app.wait_for(
            r"""const text = (document.querySelector('[role=alert]') || {}).innerText || '';
                const found = /Downloading update… (\d+)%/.exec(text);
                return found !== null && Number(found[1]) >= 40 && Number(found[1]) < 100;""",
            timeout=30)
        app.screenshot(os.path.join(screenshot_dir(), "update-downloading.png"))
        self.assertIn(f"Version {NEW_VERSION}", self.prompt_text(app))
        self.server.release.set()

        wait_until(self.marker.exists, 30, "the new version to run")
        # The restart ran the installed script with the program's own arguments.
        self.assertEqual(self.marker.read_text().split()[:2], ["tovi", NEW_VERSION])
        self.assertIn("--automation", self.marker.read_text().split())
        self.assertEqual(sorted(entry.name for entry in self.install_dir.iterdir()), ["padding.bin", "tovi"])
        self.assertEqual(sorted(entry.name for entry in self.install_dir.parent.iterdir()), ["tovi"],
                         "no staging folder left")
        self.assertIn("restarting", self.desktop.read_log())

    def assert_commands_answer(self, app):
        """Commands of the program's own and of a plugin each answer within a second, as the
        page measures it."""
        answered = app.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const names = ["get_settings", "plugin:os|platform", "check_whisper_available"];
            const started = performance.now();
            const late = new Promise((resolve) => setTimeout(() => resolve(null), 5000));
            Promise.all(names.map((name) => Promise.race([
                window.__TOVI__.core.invoke(name, {}).then(() => performance.now() - started,
                                                           () => performance.now() - started),
                late,
            ]))).then((times) => done(Object.fromEntries(names.map((name, index) => [name, times[index]]))));
        """)
        for name, milliseconds in answered.items():
            self.assertIsNotNone(milliseconds, f"{name} got no answer within 5 s: {answered}")
            self.assertLess(milliseconds, 1000, f"{name}: {answered}")

    def test_a_trickling_host_holds_up_no_other_command_and_every_check_ends(self):
        # Two bytes a second: above any floor of one byte a second, and a megabyte would take
        # six days. On two processors the runtime has two workers to lose.
        self.server.trickled = {"/update/latest.json", "/latest.json"}
        app = self.desktop.start_app(binary=str(self.install_dir / "tovi"), launcher=["taskset", "-c", "0,1"])
        app.switch_to_main(timeout=20)
        for load in range(3):
            if load:
                app.execute_script("location.reload()")
            # Each load of the page checks five seconds after it opens.
            wait_until(lambda: len(self.server.trickles) > load, 30, f"the check of load {load + 1} to reach the host")
            app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
            self.assert_commands_answer(app)
        # Each check gives each endpoint 30 seconds, then fails.
        failed = "failed: request to http://127.0.0.1:{}{} failed: Operation timed out after"

        def ended():
            log = self.desktop.read_log()
            return len(self.server.trickles) == 6 and all(end for _, _, end in self.server.trickles) and all(
                log.count(failed.format(PORT, path)) == 3 for path in self.server.trickled)

        wait_until(ended, 120, lambda: f"every check to end: {self.server.trickles}\n{self.desktop.read_log()}")
        for path, start, end in self.server.trickles:
            self.assertLess(end - start, 40, path)
        self.assertEqual([path for path, _, _ in self.server.trickles].count("/latest.json"), 3)
        self.assertEqual(self.prompt_text(app), None)
        self.assert_commands_answer(app)

    def test_a_download_that_trickles_ends_in_the_prompts_error(self):
        self.publish()
        self.server.trickled = {"/package.tar.gz"}
        app = self.start()
        app.execute_script(
            "[...document.querySelectorAll('[role=alert] button')].find(b => b.textContent.trim() === 'Install').click()")
        wait_until(lambda: self.server.trickles, 30, "the download to begin")
        self.assert_commands_answer(app)
        # Less than a kibibyte a second for a minute is no download.
        app.wait_for("return document.body.innerText.includes('Update failed')", timeout=90)
        self.assertIn("Operation too slow", self.prompt_text(app))
        start = self.server.trickles[0][1]
        self.assertLess(wait_until(lambda: self.server.trickles[0][2], 10, "the host to be hung up on") - start, 75)
        self.assertEqual(sorted(entry.name for entry in self.install_dir.iterdir()), ["tovi"])
        self.assertEqual(sorted(entry.name for entry in self.install_dir.parent.iterdir()), ["tovi"],
                         "no download folder left")
        self.assertFalse(self.marker.exists())
        self.assert_commands_answer(app)

    def test_a_description_nested_too_deep_fails_the_check_and_the_program_runs_on(self):
        # About 120 KB: an array 60,000 deep under a key the updater does not know.
        self.server.description = (b'{"version":"9.0.0","platforms":{},"junk":' + b"[" * 60000 + b"]" * 60000 + b"}")
        app = self.desktop.start_app(binary=str(self.install_dir / "tovi"))
        app.switch_to_main(timeout=20)
        self.desktop.wait_for_log("the update description nests deeper than 128 levels", timeout=40)
        self.assertIn("/latest.json", [path for path, _ in self.server.requests])
        # The check's error reached the page, which shows no prompt; the program answers on.
        self.assertEqual(self.prompt_text(app), None)
        self.assertIn("ok", app.invoke("get_settings"))
        self.assertTrue(app.app_alive())

    def test_a_description_of_many_keys_is_read_at_once(self):
        self.publish()
        # 120,000 keys that the updater does not know, a megabyte in all. Each key used to be
        # looked for among all the keys before it, which took the check many seconds.
        description = json.loads(self.server.description)
        description.update((base36(index), 1) for index in range(120_000))
        self.server.description = json.dumps(description, separators=(",", ":")).encode()
        self.assertGreater(len(self.server.description), 1_000_000)
        app = self.start()
        self.assertLess(time.monotonic() - self.server.answered["/latest.json"], 2)
        self.assertIn(f"Version {NEW_VERSION}", self.prompt_text(app))

    def test_a_package_that_fails_its_signature_is_reported_and_nothing_changes(self):
        self.publish(tamper=True)
        self.server.release.set()
        before = (self.install_dir / "tovi").read_bytes()
        app = self.start()
        app.execute_script(
            "[...document.querySelectorAll('[role=alert] button')].find(b => b.textContent.trim() === 'Install').click()")
        app.wait_for("return document.body.innerText.includes('Update failed')", timeout=30)
        self.assertIn("signature", self.prompt_text(app))
        app.screenshot(os.path.join(screenshot_dir(), "update-failed.png"))
        self.assertTrue(app.app_alive())
        self.assertEqual(sorted(entry.name for entry in self.install_dir.iterdir()), ["tovi"])
        self.assertEqual((self.install_dir / "tovi").read_bytes(), before)
        self.assertFalse(self.marker.exists())
        # The prompt can be put away.
        app.execute_script("document.querySelector('[aria-label=\"Dismiss update notification\"]').click()")
        app.wait_for("return document.querySelector('[role=alert]') === null")


if __name__ == "__main__":
    unittest.main(verbosity=2)

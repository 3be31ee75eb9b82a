"""The updater against a real HTTP server and real minisign signatures.

The updater and process plugins run in tests/unit/plugins/updater_probe, called as a page
calls them (check with headers, download_and_install with a progress channel, restart). The
probe is copied into a temporary install folder as its main executable `tovi`, so the
folder of the running executable is the one the update replaces; the new version in the
package is a small script that prints its version and arguments, which the restart starts.
"""

# ctest-label: sanitized

import base64
import http.server
import json
import os
import shutil
import socket
import subprocess
import tarfile
import tempfile
import threading
import unittest
from pathlib import Path

BUILD_DIR = Path(os.environ.get("TOVI_BUILD_DIR", "build"))
PROBE = BUILD_DIR / "tests" / "plugins" / "updater_probe"


def program_script(version):
    return f'#!/bin/sh\necho "tovi {version} $*"\n'


class Server:
    """Serves `routes` (path -> callable(handler)) and records each request's header names."""

    def __init__(self):
        self.routes = {}
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append((self.path, list(self.headers.items())))
                route = server.routes.get(self.path)
                if route is None:
                    self.send_error(404)
                    return
                route(self)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def serve_bytes(self, path, body, content_type="application/octet-stream", status=200):
        def answer(handler):
            handler.send_response(status)
            handler.send_header("Content-Type", content_type)
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            handler.wfile.write(body)

        self.routes[path] = answer

    def serve_truncated(self, path, body):
        def answer(handler):
            handler.send_response(200)
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            handler.wfile.write(body[: len(body) // 2])
            handler.wfile.flush()
            handler.close_connection = True

        self.routes[path] = answer

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def unused_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class UpdaterEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROBE.exists():
            raise unittest.SkipTest(f"{PROBE} is not built")
        if not shutil.which("minisign"):
            raise unittest.SkipTest("minisign is not installed")
        cls.root = Path(tempfile.mkdtemp(prefix="tovi-updater-"))
        cls.keys = {}
        for name in ("publisher", "stranger"):
            folder = cls.root / "keys" / name
            folder.mkdir(parents=True)
            subprocess.run(["minisign", "-G", "-W", "-p", str(folder / "pub"), "-s", str(folder / "sec")],
                           check=True, capture_output=True)
            cls.keys[name] = folder
        cls.pubkey = base64.b64encode((cls.keys["publisher"] / "pub").read_bytes()).decode()

        release = cls.root / "release-2.0.0"
        (release / "resources").mkdir(parents=True)
        (release / "tovi").write_text(program_script("2.0.0"))
        (release / "tovi").chmod(0o755)
        (release / "resources" / "notes.txt").write_text("new resources\n")
        cls.package = cls.root / "tovi-2.0.0.tar.gz"
        with tarfile.open(cls.package, "w:gz") as archive:
            for entry in sorted(release.rglob("*")):
                archive.add(entry, arcname=str(entry.relative_to(release)), recursive=False)
        cls.package_bytes = cls.package.read_bytes()
        cls.signature = cls.sign(cls.package, "publisher")
        cls.legacy_signature = cls.sign(cls.package, "publisher", legacy=True)
        cls.stranger_signature = cls.sign(cls.package, "stranger")

        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def sign(cls, file, key, legacy=False, trusted_comment=None):
        output = cls.root / f"{file.name}.{key}{'.legacy' if legacy else ''}.minisig"
        command = ["minisign", "-S", "-s", str(cls.keys[key] / "sec"), "-m", str(file), "-x", str(output)]
        if legacy:
            command.append("-l")
        if trusted_comment is not None:
            command += ["-t", trusted_comment]
        subprocess.run(command, check=True, capture_output=True)
        return output.read_text()

    def setUp(self):
        self.server.routes.clear()
        self.server.requests.clear()
        self.app_root = Path(tempfile.mkdtemp(prefix="install-", dir=self.root))
        self.install_dir = self.app_root / "tovi"
        (self.install_dir / "resources").mkdir(parents=True)
        shutil.copy2(PROBE, self.install_dir / "tovi")
        (self.install_dir / "resources" / "notes.txt").write_text("old resources\n")

    def describe(self, path, version="2.0.0", package_path="/tovi-2.0.0.tar.gz", signature=None):
        description = {
            "version": version,
            "notes": "Faster start",
            "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": self.server.url(package_path),
                                           "signature": signature if signature is not None else self.signature}},
        }
        self.server.serve_bytes(path, json.dumps(description).encode(), "application/json")

    def run_probe(self, mode, endpoints, current="1.0.0", headers=()):
        command = [str(self.install_dir / "tovi"), mode, "--pubkey", self.pubkey, "--current", current]
        for endpoint in endpoints:
            command += ["--endpoint", endpoint]
        for name, value in headers:
            command += ["--header", f"{name}={value}"]
        finished = subprocess.run(command, capture_output=True, text=True, timeout=60)
        lines = [line for line in finished.stdout.splitlines() if line.strip()]
        return finished, lines

    def snapshot(self):
        files = {}
        for entry in sorted(self.app_root.rglob("*")):
            key = str(entry.relative_to(self.app_root))
            files[key] = entry.read_bytes() if entry.is_file() else None
        return files

    def test_check_sends_the_headers_in_lower_case_and_falls_back_to_the_second_endpoint(self):
        self.describe("/latest.json")
        refused = f"http://127.0.0.1:{unused_port()}/update/latest.json"
        finished, lines = self.run_probe(
            "check", [refused, self.server.url("/latest.json")],
            headers=[("x-tovi-version", "1.0.0"), ("x-tovi-platform", "linux")])
        self.assertEqual(finished.returncode, 0, finished.stdout + finished.stderr)
        answer = json.loads(lines[-1])["result"]
        self.assertEqual((answer["version"], answer["currentVersion"]), ("2.0.0", "1.0.0"))
        self.assertEqual((answer["date"], answer["body"]), ("2026-12-01T10:00:00Z", "Faster start"))
        self.assertIsInstance(answer["rid"], int)
        path, headers = self.server.requests[0]
        self.assertEqual(path, "/latest.json")
        self.assertIn(("x-tovi-version", "1.0.0"), headers)
        self.assertIn(("x-tovi-platform", "linux"), headers)

        # Upper-case names given by a caller travel in lower case too.
        self.server.requests.clear()
        self.run_probe("check", [self.server.url("/latest.json")], headers=[("X-Tovi-Version", "1.0.0")])
        self.assertIn(("x-tovi-version", "1.0.0"), self.server.requests[0][1])

    def test_an_endpoint_with_an_error_or_a_bad_description_falls_back(self):
        self.server.serve_bytes("/update/latest.json", b"oops", status=500)
        self.server.serve_bytes("/broken.json", b"{not json", "application/json")
        self.describe("/latest.json")
        finished, lines = self.run_probe(
            "check", [self.server.url("/update/latest.json"), self.server.url("/broken.json"), self.server.url("/latest.json")])
        self.assertEqual(json.loads(lines[-1])["result"]["version"], "2.0.0", finished.stdout)
        self.assertEqual([path for path, _ in self.server.requests], ["/update/latest.json", "/broken.json", "/latest.json"])

    def test_a_description_nested_too_deep_answers_an_error_and_the_next_endpoint_is_tried(self):
        # 60,000 levels under a key the updater does not know: the copy of such a value
        # used to overflow the stack of the thread that checked.
        deep = json.dumps({"version": "9.0.0", "platforms": {}})[:-1] + ', "junk": ' + "[" * 60000 + "]" * 60000 + "}"
        self.server.serve_bytes("/deep.json", deep.encode(), "application/json")
        finished, lines = self.run_probe("check", [self.server.url("/deep.json")])
        self.assertEqual(finished.returncode, 1, finished.stderr[-2000:])
        self.assertIn("the update description nests deeper than 128 levels", json.loads(lines[-1])["error"])

        self.describe("/latest.json")
        finished, lines = self.run_probe("check", [self.server.url("/deep.json"), self.server.url("/latest.json")])
        self.assertEqual(json.loads(lines[-1])["result"]["version"], "2.0.0", finished.stdout)

    def test_no_update_when_the_described_version_is_not_newer(self):
        for current, described in (("2.0.0", "2.0.0"), ("2.0.0", "1.9.9"), ("2.0.0", "2.0.0-rc.1")):
            with self.subTest(current=current, described=described):
                self.describe("/latest.json", version=described)
                before = self.snapshot()
                finished, lines = self.run_probe("install", [self.server.url("/latest.json")], current=current)
                self.assertEqual(json.loads(lines[-1]), {"result": None}, finished.stdout)
                self.assertEqual(self.snapshot(), before)

    def test_unreachable_endpoints_answer_an_error(self):
        finished, lines = self.run_probe("check", [f"http://127.0.0.1:{unused_port()}/latest.json",
                                                   self.server.url("/missing.json")])
        self.assertEqual(finished.returncode, 1)
        self.assertIn("Could not fetch a valid release JSON from the remote", json.loads(lines[-1])["error"])

    def test_a_good_package_installs_with_progress_and_the_restart_runs_the_new_version(self):
        self.describe("/latest.json")
        self.server.serve_bytes("/tovi-2.0.0.tar.gz", self.package_bytes)
        finished, lines = self.run_probe("install-and-restart", [self.server.url("/latest.json")])
        self.assertEqual(finished.returncode, 0, finished.stdout + finished.stderr)
        records = [json.loads(line) for line in lines[:-1] if line.startswith("{")]
        messages = [record for record in records if "message" in record]
        self.assertTrue(all((m["window"], m["channel"]) == ("main", 7) for m in messages))
        events = [m["message"] for m in messages]
        self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": len(self.package_bytes)}})
        self.assertEqual(events[-1], {"event": "Finished"})
        progress = events[1:-1]
        self.assertTrue(progress and all(event["event"] == "Progress" for event in progress))
        self.assertEqual(sum(event["data"]["chunkLength"] for event in progress), len(self.package_bytes))
        self.assertEqual(records[-1], {"result": "installed"})
        # The probe replaced itself with the installed program through the restart.
        self.assertTrue(lines[-1].startswith("tovi 2.0.0 install-and-restart --pubkey "), lines[-1])
        self.assertEqual((self.install_dir / "resources" / "notes.txt").read_text(), "new resources\n")
        self.assertEqual(sorted(entry.name for entry in self.app_root.iterdir()), ["tovi"], "no staging folder left")

    def test_a_download_is_installed_by_a_later_call_and_leaves_no_folder_behind(self):
        self.describe("/latest.json")
        self.server.serve_bytes("/tovi-2.0.0.tar.gz", self.package_bytes)
        finished, lines = self.run_probe("download-then-install", [self.server.url("/latest.json")])
        self.assertEqual(finished.returncode, 0, finished.stdout + finished.stderr)
        records = [json.loads(line) for line in lines]
        self.assertIn({"early_install": "the update has not been downloaded yet"}, records)
        self.assertEqual([record.get("message") for record in records].count({"event": "Finished"}), 2)
        self.assertEqual(records[-1], {"result": "installed"})
        self.assertEqual((self.install_dir / "resources" / "notes.txt").read_text(), "new resources\n")
        self.assertEqual(sorted(entry.name for entry in self.app_root.iterdir()), ["tovi"],
                         "neither download left its folder")

    def test_a_legacy_signature_is_accepted_too(self):
        self.describe("/latest.json", signature=base64.b64encode(self.legacy_signature.encode()).decode())
        self.server.serve_bytes("/tovi-2.0.0.tar.gz", self.package_bytes)
        finished, lines = self.run_probe("install", [self.server.url("/latest.json")])
        self.assertEqual(json.loads(lines[-1]), {"result": "installed"}, finished.stdout)
        self.assertIn("tovi 2.0.0", subprocess.run([str(self.install_dir / "tovi")], capture_output=True, text=True).stdout)

    def test_a_trusted_comment_is_verified_with_every_character_it_ends_in(self):
        cases = {
            "no-break space": (f"release 2.0.0\u00a0", None),
            "blanks and a tab": ("release 2.0.0 \t ", None),
            "line ends with carriage returns": ("release 2.0.0", "\r\n"),
        }
        for name, (comment, line_end) in cases.items():
            with self.subTest(name):
                self.setUp()
                self.server.serve_bytes("/tovi-2.0.0.tar.gz", self.package_bytes)
                signature = self.sign(self.package, "publisher", trusted_comment=comment)
                self.assertIn(f"trusted comment: {comment}\n", signature)
                if line_end:
                    signature = signature.replace("\n", line_end)
                self.describe("/latest.json", signature=signature)
                finished, lines = self.run_probe("install", [self.server.url("/latest.json")])
                self.assertEqual(json.loads(lines[-1]), {"result": "installed"}, finished.stdout + finished.stderr)
        # A comment changed after signing is still refused, down to its last character.
        signed = self.sign(self.package, "publisher", trusted_comment="release 2.0.0\u00a0")
        self.setUp()
        self.server.serve_bytes("/tovi-2.0.0.tar.gz", self.package_bytes)
        self.describe("/latest.json", signature=signed.replace("2.0.0\u00a0\n", "2.0.0\n"))
        before = self.snapshot()
        finished, lines = self.run_probe("install", [self.server.url("/latest.json")])
        self.assertIn("the update's trusted comment signature does not match", json.loads(lines[-1])["error"])
        self.assertEqual(self.snapshot(), before)

    def test_refused_packages_leave_the_installed_program_untouched(self):
        tampered = bytearray(self.package_bytes)
        tampered[len(tampered) // 2] ^= 0x01
        cases = {
            "tampered": (bytes(tampered), self.signature, "signature does not match"),
            "signed by another key": (self.package_bytes, self.stranger_signature, "different key"),
            "truncated": (self.package_bytes, self.signature, "cut short"),
            "garbage signature": (self.package_bytes, "bm90IGEgc2lnbmF0dXJl", "not a minisign signature"),
        }
        for name, (body, signature, expected) in cases.items():
            with self.subTest(name):
                self.server.routes.clear()
                self.describe("/latest.json", signature=signature)
                if name == "truncated":
                    self.server.serve_truncated("/tovi-2.0.0.tar.gz", body)
                else:
                    self.server.serve_bytes("/tovi-2.0.0.tar.gz", body)
                before = self.snapshot()
                finished, lines = self.run_probe("install-and-restart", [self.server.url("/latest.json")])
                self.assertEqual(finished.returncode, 1, finished.stdout)
                self.assertIn(expected, json.loads(lines[-1])["error"])
                self.assertEqual(self.snapshot(), before)
                self.assertEqual((self.install_dir / "tovi").read_bytes(), PROBE.read_bytes())

    def test_a_package_without_the_program_is_not_swapped_in(self):
        empty = self.root / "empty.tar.gz"
        with tarfile.open(empty, "w:gz") as archive:
            info = tarfile.TarInfo("readme.txt")
            archive.addfile(info)
        self.describe("/latest.json", package_path="/empty.tar.gz", signature=self.sign(empty, "publisher"))
        self.server.serve_bytes("/empty.tar.gz", empty.read_bytes())
        before = self.snapshot()
        finished, lines = self.run_probe("install", [self.server.url("/latest.json")])
        self.assertIn("holds no executable tovi", json.loads(lines[-1])["error"], finished.stdout)
        self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)

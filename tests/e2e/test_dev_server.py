"""The development loop: the development build (build/dev/tovi) loads both windows from the
interface's development server on port 1420, and its pages reach the back end through the
bridge and the grant, under the development policy; the released program refuses that
origin. The server is the real one `make dev` starts (Vite, from ui/)."""

import fcntl
import os
import subprocess
import tempfile
import unittest
import urllib.error
import urllib.request

from harness import Desktop, build_dir, source_dir, wait_until
from harness import procs

DEV_ORIGIN = "http://localhost:1420"
# The port is fixed, so runs of this test on one machine (several checkouts) take turns.
PORT_LOCK = os.path.join(tempfile.gettempdir(), "tovi-dev-server-1420.lock")


def dev_binary():
    return os.path.join(build_dir(), "dev", "tovi")


def served_page():
    """The development server's page, or None while it does not answer."""
    try:
        with urllib.request.urlopen(DEV_ORIGIN + "/index.html", timeout=5) as response:
            return response.read().decode()
    except (urllib.error.URLError, ConnectionError, OSError):
        return None


class DevServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(dev_binary(), os.X_OK):
            raise AssertionError(f"no development build at {dev_binary()}")
        cls.lock = open(PORT_LOCK, "w")
        cls.addClassCleanup(cls.lock.close)
        fcntl.flock(cls.lock, fcntl.LOCK_EX)
        cls.folder = tempfile.mkdtemp(prefix="tovi-dev-server-")
        log = open(os.path.join(cls.folder, "server.log"), "wb")
        cls.addClassCleanup(log.close)
        env = dict(os.environ, TOVI_DEV_ASSETS=os.path.abspath(os.path.join(build_dir(), "assets")))
        cls.server = subprocess.Popen(["node", "node_modules/vite/bin/vite.js"], cwd=os.path.join(source_dir(), "ui"),
                                      env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        cls.addClassCleanup(procs.stop_tree, cls.server.pid)

        def ready():
            if cls.server.poll() is not None:
                with open(os.path.join(cls.folder, "server.log"), errors="replace") as handle:
                    raise AssertionError(f"the development server ended: {handle.read()}")
            page = served_page()
            return page is not None and "/@vite/client" in page
        wait_until(ready, timeout=60, what="the development server on port 1420")

    def setUp(self):
        self.desktop = Desktop(pulse=False).__enter__()
        self.addCleanup(self.desktop.close)

    def test_the_development_build_runs_the_served_interface(self):
        app = self.desktop.start_app(binary=dev_binary(), env={"TOVI_RESOURCE_DIR": build_dir()})
        app.switch_to_main(timeout=30, origin=DEV_ORIGIN)
        app.wait_for("return location.origin === arguments[0] && document.body.innerText.includes('Welcome to Tovi')",
                     DEV_ORIGIN, timeout=60)
        # The live modules of the server, not the embedded build.
        self.assertTrue(app.execute_script("return document.querySelector('script[src=\"/@vite/client\"]') !== null"))

        # The page's own calls reach the back end: the permissions page shows what it asked.
        app.wait_for("return document.body.innerText.includes('Granted')", timeout=20)
        self.assertIn("ok", app.invoke("get_settings"))
        self.assertEqual(app.invoke("plugin:os|platform"), {"ok": "linux"})
        self.assertEqual(app.invoke("plugin:window|set_position"),
                         {"error": "Command plugin:window|set_position not allowed by ACL"})

        # The development policy holds: the server itself is open, any other origin refused.
        refused = app.execute_async_script("""
            const done = arguments[0];
            const refused = [];
            document.addEventListener('securitypolicyviolation', e => refused.push(e.blockedURI));
            const attempts = ['/index.html', 'http://127.0.0.1:9/'].map(address => fetch(address).then(() => {}, () => {}));
            Promise.all(attempts).then(() => setTimeout(() => done(refused), 100));
        """)
        self.assertEqual(refused, ["http://127.0.0.1:9/"])
        # The sounds the program's build makes are served too.
        sound = app.execute_async_script(
            "fetch('/sounds/start.wav').then(r => r.arrayBuffer().then(b => arguments[0]([r.status, b.byteLength])))")
        self.assertEqual(sound, [200, os.path.getsize(os.path.join(build_dir(), "assets", "sounds", "start.wav"))])

        # The floating button's window loads its view from the server too.
        app.switch_to_window_by_url("/record-button")
        self.assertEqual(app.url(), DEV_ORIGIN + "/record-button")
        self.assertIn("ok", app.invoke("get_settings"))

    def test_the_released_program_refuses_the_development_server(self):
        app = self.desktop.start_app()
        app.switch_to_main(timeout=20)
        app.wait_for("return document.body.innerText.includes('Welcome to Tovi')", timeout=30)
        app.execute_script("location.href = arguments[0]", DEV_ORIGIN + "/")
        self.desktop.wait_for_log(f"refused navigation to {DEV_ORIGIN}/")
        self.assertTrue(app.url().startswith("tovi://localhost/"), app.url())
        self.assertIn("ok", app.invoke("get_settings"))


if __name__ == "__main__":
    unittest.main(verbosity=2)

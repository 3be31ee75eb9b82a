"""The program's foundation, driven for real: windows, pages, policy, bridge, grant, log."""

import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import Desktop, WebDriverError, program_version, tovi_binary, wait_for_file_text, wait_until  # noqa: E402

LOG_LINE = re.compile(r"^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]*)\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] (.*)$")


def x_window_with_role(desktop, role):
    for window_id, _ in desktop.x_windows():
        if f'WM_WINDOW_ROLE(STRING) = "{role}"' in desktop.xprop(window_id, "WM_WINDOW_ROLE"):
            return window_id
    return None


class RunningProgram(unittest.TestCase):
    """One program for the read-only checks."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()
        try:
            cls.app = cls.desktop.start_app()
            cls.app.switch_to_main()
            cls.app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        except BaseException:
            cls.desktop.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.app.switch_to_main()

    def page_json(self, expression):
        """Evaluates a promise-valued expression in the page and returns its JSON text, so that
        key order survives the trip."""
        return self.app.execute_async_script(
            f"""const done = arguments[arguments.length - 1];
                Promise.resolve().then(() => {expression})
                  .then(v => done({{ok: JSON.stringify(v)}}), e => done({{error: String(e)}}));""")

    # ---- windows ---------------------------------------------------------------------

    def test_both_windows_exist_with_their_definitions(self):
        self.assertEqual(len(self.app.window_handles()), 2)
        self.app.switch_to_main()
        self.assertEqual(self.app.window_rect()["width"], 900)
        self.assertEqual(self.app.window_rect()["height"], 600)
        self.assertEqual(self.app.execute_script("return document.visibilityState"), "visible")
        self.app.switch_to_record_button()
        self.assertEqual(self.app.window_rect()["width"], 100)
        self.assertEqual(self.app.window_rect()["height"], 100)
        # Created hidden: its page is not visible until the window is shown.
        self.assertEqual(self.app.execute_script("return document.visibilityState"), "hidden")

        main = x_window_with_role(self.desktop, "main")
        self.assertIsNotNone(main)
        main_props = self.desktop.xprop(main, "WM_NAME", "WM_NORMAL_HINTS")
        self.assertIn('WM_NAME(STRING) = "Tovi"', main_props)
        self.assertIn("minimum size: 550 by 420", main_props)
        # The start-up hook gave the main window the default icon (32 x 32).
        self.assertIn("_NET_WM_ICON(CARDINAL) = \tIcon (32 x 32)", self.desktop.xprop(main, "_NET_WM_ICON"))
        # A hidden window is not realised yet: nothing of it is on the X server.
        self.assertIsNone(x_window_with_role(self.desktop, "record-button"))

    def test_record_button_window_hints_once_shown(self):
        self.assertEqual(self.app.invoke("show_record_button_window"), {"ok": None})
        try:
            button = wait_until(lambda: x_window_with_role(self.desktop, "record-button"), 10,
                                "the floating button's window")
            props = self.desktop.xprop(button, "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS", "_NET_WM_STATE")
            # Not resizable: the minimum and maximum sizes are the window's own.
            self.assertIn("minimum size: 100 by 100", props)
            self.assertIn("maximum size: 100 by 100", props)
            # Motif hints: flags 0x2 (decorations), decorations 0.
            self.assertRegex(props, r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0")
            for state in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
                self.assertIn(state, props)
            info = subprocess.run(["xwininfo", "-display", self.desktop.display, "-id", button],
                                  capture_output=True, text=True).stdout
            # No compositing manager runs here, so the transparent window has the screen's own
            # visual and is cut to what it draws (test_record_button_window.py looks at both).
            self.assertIn("Depth: 24", info)
            self.app.switch_to_record_button()
            self.app.wait_for("return document.visibilityState === 'visible'")
        finally:
            self.app.switch_to_main()
            self.assertEqual(self.app.invoke("hide_record_button_window"), {"ok": None})

    def test_record_button_page_is_transparent_without_skeleton(self):
        self.app.switch_to_record_button()
        looks = self.app.execute_script("""
            const skeleton = document.querySelector('.sk-app');
            return {html: getComputedStyle(document.documentElement).backgroundColor,
                    body: getComputedStyle(document.body).backgroundColor,
                    skeletonShown: !!skeleton && getComputedStyle(skeleton).display !== 'none'};""")
        self.assertEqual(looks["body"], "rgba(0, 0, 0, 0)")
        self.assertEqual(looks["html"], "rgba(0, 0, 0, 0)")
        self.assertFalse(looks["skeletonShown"])

    def framed(self, path, width, height):
        """Loads `path` of the own origin in a script-less frame of the given size and reports
        what its first paint holds."""
        return self.app.execute_async_script("""
            const [path, width, height, done] = arguments;
            const frame = document.createElement('iframe');
            frame.sandbox = 'allow-same-origin';
            frame.style.width = width + 'px';
            frame.style.height = height + 'px';
            frame.style.border = '0';
            frame.onload = () => {
                const doc = frame.contentDocument, view = frame.contentWindow;
                const skeleton = doc.querySelector('#root > .sk-app');
                const style = doc.querySelector('style');
                const result = {
                    root: !!doc.getElementById('root'),
                    skeletonShown: !!skeleton && view.getComputedStyle(skeleton).display !== 'none',
                    body: view.getComputedStyle(doc.body).backgroundColor,
                    styleNonce: style ? style.nonce : null,
                };
                frame.remove();
                done(result);
            };
            frame.src = path;
            document.body.appendChild(frame);""", path, width, height)

    def window_policy(self):
        """The policy the current window's page was sent with, read from the violation that an
        image of a foreign origin raises."""
        return self.app.execute_async_script("""
            const done = arguments[arguments.length - 1];
            document.addEventListener('securitypolicyviolation', event => done(event.originalPolicy), {once: true});
            const image = document.createElement('img');
            image.src = 'https://example.com/x.png';
            document.body.appendChild(image);
            setTimeout(() => image.remove(), 1000);""")

    def test_main_page_holds_the_skeleton_until_the_interface_mounts(self):
        first_paint = self.framed("/index.html", 600, 450)
        self.assertTrue(first_paint["skeletonShown"])
        self.assertEqual(first_paint["body"], "rgb(255, 255, 255)")
        # In the window itself the interface has replaced it.
        self.app.wait_for("return !document.querySelector('#root > .sk-app')")

    def test_small_viewport_paints_nothing_from_the_first_paint(self):
        first_paint = self.framed("/record-button", 100, 100)
        self.assertFalse(first_paint["skeletonShown"])
        self.assertEqual(first_paint["body"], "rgba(0, 0, 0, 0)")

    def test_policy_blocks_inline_scripts_and_carries_hash_and_a_fresh_nonce(self):
        ran = self.app.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const script = document.createElement('script');
            script.textContent = 'window.__inlineRan = true';
            document.head.appendChild(script);
            setTimeout(() => done(window.__inlineRan === true), 200);""")
        self.assertFalse(ran)
        policy = self.window_policy()
        self.assertIn("default-src 'self'", policy)
        self.assertRegex(policy, r"script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='")
        self.assertRegex(policy, r"style-src 'self' 'unsafe-inline' 'nonce-[A-Za-z0-9+/=]+'")
        self.assertIn("connect-src ipc: http://ipc.localhost https://", policy)
        # The page's style element carries the nonce of its own response, and every response
        # has a nonce of its own.
        nonce = re.search(r"'nonce-([^']+)'", policy).group(1)
        self.assertEqual(self.app.execute_script("return document.querySelector('style').nonce"), nonce)
        first, second = self.framed("/index.html", 600, 450), self.framed("/index.html", 600, 450)
        self.assertEqual(len({nonce, first["styleNonce"], second["styleNonce"]}), 3)

    def test_unknown_asset_path_gets_the_page(self):
        self.assertTrue(self.framed("/no/such/file", 600, 450)["root"])
        self.assertTrue(self.framed("/settings/about", 600, 450)["root"])

    def test_navigation_to_a_foreign_origin_is_refused(self):
        self.app.switch_to_record_button()
        refusals = self.desktop.read_log().count("refused navigation to https://example.com/")
        self.app.execute_script("window.location.href = 'https://example.com/'; return null")
        wait_until(lambda: self.desktop.read_log().count("refused navigation to https://example.com/") > refusals,
                   10, "the navigation to be refused")
        self.assertTrue(self.app.url().startswith("tovi://localhost/"))
        self.assertTrue(self.app.execute_script("return !!window.__TOVI__"))

    # ---- the bridge ----------------------------------------------------------------------

    def test_unknown_command_is_not_found(self):
        self.assertEqual(self.app.invoke("foo"), {"error": "Command foo not found"})
        self.assertEqual(self.app.invoke("Get_settings"), {"error": "Command Get_settings not found"})

    def test_permission_record_keeps_its_key_order(self):
        answer = self.page_json("window.__TOVI__.core.invoke('check_accessibility_permission')")
        self.assertEqual(list(json.loads(answer["ok"]).keys()), ["status", "permission_type", "prompt_shown", "error"])

    def test_missing_argument_is_worded_by_the_bridge(self):
        self.assertEqual(
            self.app.invoke("discard_recording", {}),
            {"error": "invalid args `id` for command `discard_recording`: "
                      "command discard_recording missing required key id"})

    def test_plugin_command_outside_the_grant_is_refused(self):
        for window in (self.app.switch_to_main, self.app.switch_to_record_button):
            window()
            self.assertEqual(self.app.invoke("plugin:window|set_position", {"x": 1, "y": 1}),
                             {"error": "Command plugin:window|set_position not allowed by ACL"})
            self.assertEqual(self.app.invoke("plugin:os|platform"), {"ok": "linux"})
            # Also through the framework's script, which asked for it as the page started.
            self.assertEqual(self.page_json("window.__TOVI__.os.platform()"), {"ok": '"linux"'})

    def test_window_queries_answer_for_the_calling_window(self):
        self.app.switch_to_main()
        self.assertEqual(self.app.invoke("plugin:window|theme"), {"ok": "light"})
        self.assertEqual(self.app.invoke("plugin:window|title"), {"ok": "Tovi"})
        self.assertEqual(self.app.invoke("plugin:window|is_resizable"), {"ok": True})
        self.assertEqual(self.app.invoke("plugin:window|inner_size"), {"ok": {"width": 900, "height": 600}})
        self.app.switch_to_record_button()
        self.assertEqual(self.app.invoke("plugin:window|is_visible"), {"ok": False})
        self.assertEqual(self.app.invoke("plugin:window|is_decorated"), {"ok": False})
        self.assertEqual(self.app.invoke("plugin:app|version"), {"ok": program_version()})

    def test_page_log_call_lands_in_the_log_file(self):
        self.app.switch_to_record_button()
        marker = f"[Recording] e2e marker {time.time()}"
        self.assertEqual(self.app.invoke("plugin:log|log", {"level": 4, "message": marker, "location": "webview"}),
                         {"ok": None})
        text = self.desktop.wait_for_log(marker)
        lines = [line for line in text.splitlines() if marker in line]
        self.assertEqual(len(lines), 1)
        match = LOG_LINE.match(lines[0])
        self.assertIsNotNone(match, lines[0])
        self.assertEqual(match.groups(), ("webview::webview", "WARN", marker))
        self.assertNotIn("\r", text)

    def test_events_reach_every_window_the_senders_included(self):
        for window in (self.app.switch_to_main, self.app.switch_to_record_button):
            window()
            self.app.execute_async_script("""
                const done = arguments[arguments.length - 1];
                window.__got = [];
                window.__TOVI__.event.listen('e2e-ping', m => window.__got.push(m.payload)).then(() => done(true));""")
        self.app.switch_to_main()
        self.page_json("window.__TOVI__.event.emit('e2e-ping', {n: 1})")
        for window in (self.app.switch_to_main, self.app.switch_to_record_button):
            window()
            self.assertEqual(self.app.wait_for("return window.__got.length && window.__got"), [{"n": 1}])


class ClosingTheMainWindow(unittest.TestCase):
    def test_main_window_is_gone_for_good_and_the_program_keeps_running(self):
        with Desktop() as desktop:
            app = desktop.start_app()
            main = app.switch_to_main()
            app.webdriver.request("DELETE", f"/session/{app.session_id}/window")
            wait_until(lambda: main not in app.window_handles(), 10, "the main window to be gone")
            self.assertTrue(app.app_alive())
            app.switch_to_record_button()
            # Window commands on the missing window succeed without effect.
            self.assertEqual(app.invoke("focus_main_window"), {"ok": None})
            self.assertEqual(app.invoke("foo"), {"error": "Command foo not found"})


class ExitRequests(unittest.TestCase):
    def test_exit_request_ends_the_process_with_its_code(self):
        with Desktop() as desktop:
            # The driver owns the program's process, so a wrapper records its exit status.
            status_file = os.path.join(desktop.root, "exit-status")
            wrapper = os.path.join(desktop.root, "tovi-wrapper")
            with open(wrapper, "w") as handle:
                handle.write(f'#!/bin/sh\n"{tovi_binary()}" "$@"\necho $? > "{status_file}"\n')
            os.chmod(wrapper, 0o755)
            app = desktop.start_app(binary=wrapper)
            app.switch_to_main()
            # The reply may or may not arrive before the loop ends; the exit status is what counts.
            try:
                app.execute_script("window.__TOVI__.core.invoke('plugin:process|exit', {code: 3}); return null")
            except WebDriverError:
                pass  # the program may end before the driver's answer
            self.assertEqual(wait_for_file_text(status_file, 15, "the program to exit"), "3")


class StartUpFailures(unittest.TestCase):
    def test_setup_hook_error_stops_the_program_with_its_text(self):
        with Desktop() as desktop:
            # A folder where the history database file belongs: opening it fails.
            os.makedirs(os.path.join(desktop.data_dir, "tovi.db", "blocked"))
            process = desktop.run_direct()
            _, err = process.communicate(timeout=30)
            self.assertEqual(process.returncode, 101)
            lines = err.decode().strip().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertTrue(lines[0].startswith("Failed to setup app: error encountered during setup hook: "), lines[0])

    def test_unwritable_log_folder_stops_the_program_with_the_run_failure_text(self):
        with Desktop() as desktop:
            blocker = os.path.join(desktop.root, "not-a-folder")
            with open(blocker, "w") as handle:
                handle.write("x")
            process = desktop.run_direct(env={"XDG_DATA_HOME": blocker})
            _, err = process.communicate(timeout=30)
            self.assertEqual(process.returncode, 101)
            lines = err.decode().strip().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertTrue(lines[0].startswith("error while running tovi application: "), lines[0])

    def test_missing_display_stops_the_program_with_the_run_failure_text(self):
        with Desktop() as desktop:
            process = desktop.run_direct(env={"DISPLAY": ":9999"})
            _, err = process.communicate(timeout=30)
            self.assertEqual(process.returncode, 101)
            self.assertIn("error while running tovi application: ", err.decode())
            # The log was opened before anything else.
            self.assertTrue(os.path.exists(desktop.log_path))


if __name__ == "__main__":
    if not os.path.exists(tovi_binary()):
        print(f"no program at {tovi_binary()}", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)

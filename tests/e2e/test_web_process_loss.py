"""The web processes of the real program die in the middle of a dictation, or again and again
(SIGKILL, as the kernel's out-of-memory killer or an engine crash ends them). The program
runs without a driver, since the driver drops its session with the page, and is driven as a
user drives it: the global shortcut, typed with xdotool, and the tray, clicked over the bus.
The microphone is a PulseAudio pipe source; the tray is read from a StatusNotifierWatcher;
the history from the database file."""

# ctest-label: sanitized

import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, poll, procs, wait_until  # noqa: E402
from desktop_support import gdbus, registered_service, start_watcher, tooltip_title  # noqa: E402
from harness.microphone import Microphone, tone  # noqa: E402
from desktop_support import recognizer_folder, switch_to_main  # noqa: E402

TEXT = "Dictated after the pages came back."


def web_processes(pid):
    return sorted(child for child in procs.descendants(pid)
                  if procs.command_name(child) == "WebKitWebProces" and procs.alive(child))


def engine_number(pid):
    """The number the engine gave the web process (its first argument), in launch order."""
    with open(f"/proc/{pid}/cmdline", "rb") as handle:
        return int(handle.read().split(b"\0")[1])


ENDED = "the web process of window record-button ended"
STOPPED = "its page is not loaded again"
LOADED_AGAIN = "loading the page of window record-button again"


class WebProcessLoss(unittest.TestCase):
    def press_shortcut(self, desktop, needle, count):
        """Presses Alt+M until the log holds `needle` `count` times: a page that has not
        registered the shortcut yet lets the press pass by."""
        def reached():
            if desktop.read_log().count(needle) >= count:
                return True
            subprocess.run(["xdotool", "key", "alt+m"], env=desktop.env, check=True)
            return poll(lambda: desktop.read_log().count(needle) >= count, 2)

        wait_until(reached, 60, lambda: f"the shortcut to reach a page; log:\n{desktop.read_log()}", interval=0)

    def kill_record_button_page(self, desktop, page_process):
        """Kills the floating button's web process; answers the log's count of its ends."""
        ends = desktop.read_log().count(ENDED)
        os.kill(page_process, signal.SIGKILL)
        wait_until(lambda: desktop.read_log().count(ENDED) > ends, 20, what="the floating button's page to end")
        return ends + 1

    def new_page_process(self, program, known):
        return wait_until(lambda: [pid for pid in web_processes(program.pid) if pid not in known], 30,
                          what="a new web process for the floating button")[0]

    def source_outputs(self, desktop):
        return desktop.pactl("list", "short", "source-outputs").strip()

    def test_killed_web_processes_reload_their_pages_and_close_the_microphone(self):
        folder = tempfile.mkdtemp(prefix="tovi-cwd-")
        with Desktop(pulse=True) as desktop:
            watcher = start_watcher(desktop)
            with Microphone(desktop.add_pipe_source(), background=tone()):
                program = desktop.run_direct(env={"TOVI_RESOURCE_DIR": recognizer_folder(desktop.root, TEXT)},
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder)
                service = registered_service(watcher)
                desktop.wait_for_log("[startup]")

                self.press_shortcut(desktop, "[recording] started", 1)
                wait_until(lambda: self.source_outputs(desktop), 10, what="the microphone to open")
                wait_until(lambda: tooltip_title(desktop, service) == "Tovi - Recording...", 10, what="the tray")
                killed = web_processes(program.pid)
                self.assertGreaterEqual(len(killed), 2, "a web process per window")
                for pid in killed:
                    os.kill(pid, signal.SIGKILL)

                # Each view hears of its own process's end, in no set order.
                desktop.wait_for_log("[recording] cancelled ", timeout=20)
                for window in ("record-button", "main"):
                    desktop.wait_for_log(f"the web process of window {window} ended (it crashed); loading its page again",
                                         timeout=20)
                wait_until(lambda: not self.source_outputs(desktop), 10, what="the microphone to close")
                wait_until(lambda: tooltip_title(desktop, service) == "Tovi", 10, what="the tray back to idle")
                wait_until(lambda: len(set(web_processes(program.pid)) - set(killed)) >= 2, 20,
                           what="new web processes for both windows")

                # The record-button page has come back: it takes the shortcut again and dictates.
                self.press_shortcut(desktop, "[recording] started", 2)
                time.sleep(1.5)
                self.press_shortcut(desktop, "[Recording] stop requested", 1)
                desktop.wait_for_log("[Recording] transcribed", timeout=30)
                wait_until(lambda: not self.source_outputs(desktop), 10, what="the microphone to close")
                self.assertIsNone(program.poll(), "the program runs on")

                database = os.path.join(desktop.data_home, "com.orvane.tovi", "tovi.db")
                with sqlite3.connect(f"file:{database}?mode=ro", uri=True) as connection:
                    texts = [row[0] for row in connection.execute("SELECT text FROM transcriptions")]
                self.assertEqual(texts, [TEXT], "only the dictation after the loss was kept")
            self.assertEqual(os.listdir(folder), [], "nothing written into the folder the program ran in")

    def test_a_page_left_unloaded_after_repeated_deaths_comes_back_at_the_users_action_or_after_a_minute(self):
        # Without a sound server a dictation's start fails at once: the shortcut's toggle line
        # shows that the floating button's page is there and holds the shortcut.
        toggled = "[Recording] toggle via shortcut"
        with Desktop() as desktop:
            watcher = start_watcher(desktop)
            program = desktop.run_direct(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            service = registered_service(watcher)
            desktop.wait_for_log("[startup]")
            self.press_shortcut(desktop, toggled, 1)
            # The main window's view is made first, so its web process is the older one.
            main_process, page = sorted(web_processes(program.pid), key=engine_number)
            known = {main_process, page}

            def back_again(count):
                """The page comes back: a new web process, which takes the shortcut again."""
                nonlocal page
                page = self.new_page_process(program, known)
                known.add(page)
                self.press_shortcut(desktop, toggled, count)

            toggles = desktop.read_log().count(toggled)
            for death in range(1, 4):
                self.assertEqual(self.kill_record_button_page(desktop, page), death)
                toggles += 1
                back_again(toggles)
            self.assertEqual(self.kill_record_button_page(desktop, page), 4)
            desktop.wait_for_log(STOPPED, timeout=20)
            self.assertNotIn(LOADED_AGAIN, desktop.read_log())

            def check_back_by(what, act, timeout=20):
                nonlocal toggles
                loaded = desktop.read_log().count(LOADED_AGAIN)
                act()
                wait_until(lambda: desktop.read_log().count(LOADED_AGAIN) > loaded, timeout,
                           what=f"{what} to load the page again; log:\n{desktop.read_log()}")
                toggles += 1
                back_again(toggles)

            # A click on the tray icon (the main window's Show) brings the page back.
            check_back_by("the tray's click", lambda: gdbus(
                desktop, "--dest", service, "--object-path", "/StatusNotifierItem", "--method",
                "org.kde.StatusNotifierItem.Activate", "10", "10"))
            # Still within the guard's minute, one more death leaves it unloaded again; the
            # shortcut, pressed once, brings it back.
            self.kill_record_button_page(desktop, page)
            wait_until(lambda: desktop.read_log().count(STOPPED) == 2, 20, what="the guard to stop the reload again")
            check_back_by("a press of the shortcut", lambda: subprocess.run(
                ["xdotool", "key", "alt+m"], env=desktop.env, check=True))
            # Left alone, it comes back once a minute has passed since its last death.
            self.kill_record_button_page(desktop, page)
            wait_until(lambda: desktop.read_log().count(STOPPED) == 3, 20, what="the guard to stop the reload again")
            check_back_by("the end of the guard's minute", lambda: None, timeout=100)

            self.assertIn(main_process, web_processes(program.pid), "the main window's page was left alone")
            self.assertIsNone(program.poll(), "the program runs on")

    def test_the_shortcut_works_after_the_page_that_registered_it_last_is_lost(self):
        toggled = "[Recording] toggle via shortcut"
        with Desktop() as desktop:
            app = desktop.start_app()
            switch_to_main(app)
            # The record-button page registers the shortcut at its start; the keyboard page
            # of the main window then registers it again from there (a capture ended with
            # Escape keeps the saved combination).
            self.press_shortcut(desktop, toggled, 1)
            app.wait_for("return document.querySelector('a[href=\"/settings/keyboard\"]') !== null", timeout=30)
            app.click(app.find('a[href="/settings/keyboard"]'))
            app.wait_for("return document.body.innerText.includes('Customize keyboard shortcuts')", timeout=20)
            main_window = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(app.app_pid), "--name", "^Tovi$"],
                env=desktop.env, check=True, capture_output=True, text=True).stdout.split()[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", main_window], env=desktop.env, check=True)
            app.wait_for("""const button = [...document.querySelectorAll('button')]
                                .find(b => b.textContent.trim() === 'Alt+M');
                            if (button) button.click();
                            return !!button;""")
            app.wait_for("return document.body.innerText.includes('Press keys...')")
            subprocess.run(["xdotool", "key", "Escape"], env=desktop.env, check=True)
            app.wait_for("return !document.body.innerText.includes('Press keys...')")
            self.press_shortcut(desktop, toggled, 2)

            # The main window's page is lost, with the driver looking at the other window.
            app.switch_to_record_button()
            main_process = min(web_processes(app.app_pid), key=engine_number)
            os.kill(main_process, signal.SIGKILL)
            desktop.wait_for_log("the web process of window main ended (it crashed); loading its page again",
                                 timeout=20)
            # Its registration went with it: a real press reaches a page again.
            self.press_shortcut(desktop, toggled, 3)
            self.assertTrue(app.app_alive(), "the program runs on")


if __name__ == "__main__":
    unittest.main(verbosity=2)

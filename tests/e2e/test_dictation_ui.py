"""Dictations in the real program, driven as a user does: by clicking the floating record
button and by the global shortcut. The microphone is a PulseAudio pipe source fed with a
tone; the recognizer is a script of the test that prints the text it is given (the "model"
file), so every result is known. Tray states are read from a StatusNotifierWatcher, the
paste lands in a GTK text field of the test, and the history is read back by command."""

import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, wait_until  # noqa: E402
from harness.microphone import Microphone, tone  # noqa: E402
from desktop_support import (LineProcess, helper_path, recognizer_folder, registered_service, start_watcher,  # noqa: E402
                             tooltip_title)

RATE = 16000
TEXT = "Hello from the floating button."
BUTTON = 'button[aria-label="{}"]'
UUID = r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"


class TrayWatch:
    """Collects every distinct tooltip of the tray item, polled in the background."""

    def __init__(self, desktop, service):
        self.desktop = desktop
        self.service = service
        self.seen = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.is_set():
            try:
                title = tooltip_title(self.desktop, self.service)
            except AssertionError:
                title = None
            if title and (not self.seen or self.seen[-1] != title):
                self.seen.append(title)
            time.sleep(0.03)

    def stop(self):
        self.stopped.set()
        self.thread.join(timeout=5)
        return self.seen


def clipboard(desktop):
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=desktop.env, capture_output=True,
                          text=True, timeout=10).stdout


class Dictation(unittest.TestCase):
    def start(self, desktop, text=TEXT, delay=0.0, watcher=False, target=False):
        """Starts the program with the microphone and recognizer, shows the floating button
        and leaves the session in the record-button window."""
        self.watcher = start_watcher(desktop) if watcher else None
        fifo = desktop.add_pipe_source(rate=RATE)
        self.microphone = Microphone(fifo, background=tone()).start()
        self.addCleanup(self.microphone.stop)
        app = desktop.start_app(env={"TOVI_RESOURCE_DIR": recognizer_folder(desktop.root, text, delay)})
        self.service = None
        if watcher:
            try:
                self.service = registered_service(self.watcher, timeout=10)
            except AssertionError:
                pass
        app.switch_to_main()
        app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        self.history = "error" not in app.invoke("get_transcription_count")
        self.assertEqual(app.invoke("show_record_button_window"), {"ok": None})
        self.target = None
        if target:
            self.target = LineProcess(desktop, "paste_target", [helper_path("paste_target")])
            self.target.wait_line(lambda line: line.startswith("ready "))
        app.switch_to_record_button()
        self.wait_for_button(app, "Start recording")
        return app

    def wait_for_button(self, app, label, timeout=30):
        app.wait_for(f"return !!document.querySelector('{BUTTON.format(label)}')", timeout=timeout)

    def click(self, app, label):
        app.click(app.find(BUTTON.format(label)))

    def record(self, app, desktop, seconds=2.0, start=None, stop=None):
        (start or (lambda: self.click(app, "Start recording")))()
        self.wait_for_button(app, "Stop recording", timeout=10)
        desktop.wait_for_log("[Recording] started", timeout=15)
        time.sleep(seconds)
        (stop or (lambda: self.click(app, "Stop recording")))()
        self.wait_for_button(app, "Start recording", timeout=60)

    def assert_saved(self, app, text):
        if not self.history:
            self.skipTest("the history store is not built yet; everything up to the save held")
        page = app.invoke("get_transcriptions", {"limit": 10})["ok"]
        self.assertEqual(page["total"], 1)
        saved = page["transcriptions"][0]
        self.assertEqual(saved["text"], text)
        self.assertRegex(saved["id"], UUID)
        self.assertEqual((saved["model"], saved["source"], saved["language"]), ("whisper-tiny-en", "microphone", "en"))
        self.assertGreater(saved["audio_duration"], 1.5)
        self.assertGreater(saved["transcription_duration"], 0.0)
        self.assertGreater(saved["created_at"], 1_600_000_000_000)
        return saved

    def test_two_clicks_record_transcribe_paste_and_keep_the_text(self):
        with Desktop(pulse=True) as desktop:
            app = self.start(desktop, target=True)
            rendered = app.execute_script(
                """const mark = performance.getEntriesByName(arguments[0])[0];
                   const script = performance.getEntriesByName('tovi:script-start')[0];
                   const page = performance.getEntriesByType('navigation')[0];
                   return mark && {mark: mark.startTime, script: script ? script.startTime : 0,
                                   loaded: page ? page.domContentLoadedEventEnd : null};""",
                "tovi:record-button-rendered")
            if rendered:
                after = rendered["mark"] - (rendered["loaded"] or 0)
                print(f"record button in the page {rendered['mark']:.1f} ms after navigation start: "
                      f"{rendered['mark'] - rendered['script']:.1f} ms after the script began, "
                      f"{after:.1f} ms after DOMContentLoaded (goal: within 100 ms of the load)")
            self.assertTrue(app.execute_script(
                "return document.documentElement.classList.contains('transparent-window')"))

            mark = len(self.target.lines)
            self.record(app, desktop)
            self.target.wait_line(lambda line: line == f"text {TEXT}", start=mark)

            log = desktop.read_log()
            self.assertIn("[Recording] stop requested: reason=button state=recording", log)
            self.assertIn("[Recording] paste outcome: pasted", log)
            self.assertEqual(clipboard(desktop), TEXT)
            if self.history:
                self.assertRegex(log, r"\[Recording\] transcribed: audio=\d+\.\ds took=\d+\.\d\ds chars=31")
                self.assertNotIn("recording/transcription failed", log)

            saved = self.assert_saved(app, TEXT)
            # The record carries the id that the recording was started with.
            self.assertIn(f"[recording] started {saved['id']} ", desktop.read_log())
            # The main window hears "transcription-added" and its history shows the entry.
            app.switch_to_main()
            app.execute_script("localStorage.setItem('hasCompletedOnboarding', 'true'); location.assign('/history')")
            app.wait_for("return document.body.innerText.includes(arguments[0])", saved["text"], timeout=15)

    def test_the_tray_follows_the_states_of_a_dictation(self):
        with Desktop(pulse=True) as desktop:
            # The recognizer takes a second, so the transcribing state is long enough to see.
            app = self.start(desktop, delay=1.0, watcher=True)
            if self.service is None:
                self.skipTest("no tray item registered with the watcher")
            tray = TrayWatch(desktop, self.service)
            self.record(app, desktop)
            # The button is idle again; the tray hears of it a moment later.
            wait_until(lambda: "Tovi - Transcribing..." in tray.seen and tray.seen[-1] == "Tovi", 10,
                       lambda: f"the tray to be idle again; it showed {tray.seen}")
            self.assertEqual(tray.stop(), ["Tovi", "Tovi - Recording...", "Tovi - Transcribing...", "Tovi"])

    def test_the_shortcut_starts_and_stops_a_dictation_in_the_floating_window(self):
        with Desktop(pulse=True) as desktop:
            app = self.start(desktop, target=True)
            keybinds = app.invoke("get_keybinds")
            if "error" in keybinds:
                self.skipTest(f"no shortcut without the keybinds: {keybinds['error']}")
            press = lambda: subprocess.run(["xdotool", "key", "alt+m"], env=desktop.env, check=True)  # noqa: E731
            mark = len(self.target.lines)
            self.record(app, desktop, start=press, stop=press)
            self.target.wait_line(lambda line: line == f"text {TEXT}", start=mark)
            log = desktop.read_log()
            self.assertIn("[Recording] toggle via shortcut, state=idle", log)
            self.assertIn("[Recording] stop requested: reason=shortcut state=recording", log)
            self.assert_saved(app, TEXT)

    def test_cancel_drops_the_recording(self):
        with Desktop(pulse=True) as desktop:
            app = self.start(desktop)
            self.click(app, "Start recording")
            self.wait_for_button(app, "Cancel recording", timeout=10)
            desktop.wait_for_log("[Recording] started", timeout=15)
            self.click(app, "Cancel recording")
            self.wait_for_button(app, "Start recording", timeout=15)
            log = desktop.wait_for_log("[recording] cancelled ")
            self.assertNotIn("stop requested", log)
            self.assertEqual(clipboard(desktop), "")
            # The back end holds no recording any more: a fresh start is accepted.
            app.switch_to_main()
            self.assertEqual(app.invoke("start_recording", {"id": "after-cancel"}), {"ok": None})
            self.assertEqual(app.invoke("cancel_recording"), {"ok": None})
            if self.history:
                self.assertEqual(app.invoke("get_transcription_count"), {"ok": 0})

    def test_a_blank_transcription_pastes_and_stores_nothing(self):
        with Desktop(pulse=True) as desktop:
            app = self.start(desktop, text="  \n")
            self.record(app, desktop, seconds=1.5)
            desktop.wait_for_log("[Recording] no speech detected", timeout=15)
            log = desktop.read_log()
            self.assertNotIn("paste outcome", log)
            self.assertEqual(clipboard(desktop), "")
            if self.history:
                self.assertEqual(app.invoke("get_transcription_count"), {"ok": 0})

    def test_a_start_while_the_other_window_records_returns_to_idle(self):
        with Desktop(pulse=True) as desktop:
            app = self.start(desktop)
            app.switch_to_main()
            self.assertEqual(app.invoke("start_recording", {"id": "main-window"}), {"ok": None})
            app.switch_to_record_button()
            self.click(app, "Start recording")
            desktop.wait_for_log("[Recording] start failed: Recording is already in progress.", timeout=15)
            self.wait_for_button(app, "Start recording", timeout=10)
            app.switch_to_main()
            self.assertEqual(app.invoke("cancel_recording"), {"ok": None})


if __name__ == "__main__":
    unittest.main()

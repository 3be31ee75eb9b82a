"""One dictation through the floating record button of the real program: the click starts
the recording, a second click stops it, the recognizer's text lands on the clipboard, in
the history and in the log, and the button returns to its idle look. The microphone is a
PulseAudio pipe source fed with a tone; the recognizer is the deterministic stand-in."""

import math
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import Desktop, build_dir  # noqa: E402

RATE = 16000
BUTTON = 'button[aria-label="{}"]'
# What the stand-in recognizer prints for the first chunk, once cleaned by the back end.
STAND_IN_TEXT = re.compile(r"chunk0 samples\d+ rate\d+")


def stand_in_recognizer():
    for candidate in ("tests/recording/fake_whisper_cli", "tests/whisper/fake_whisper_cli"):
        path = os.path.join(build_dir(), candidate)
        if os.access(path, os.X_OK):
            return path
    return None


class Microphone:
    """Writes a quiet 440 Hz tone into the pipe source until stopped, so capture has audio."""

    def __init__(self, fifo):
        self.fifo = fifo
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        block = b"".join(
            struct.pack("<h", int(3000 * math.sin(2 * math.pi * 440 * index / RATE))) for index in range(RATE // 10)
        )
        with open(self.fifo, "wb", buffering=0) as pipe:
            while not self.stopped.is_set():
                try:
                    pipe.write(block)
                except BrokenPipeError:
                    return
                time.sleep(0.09)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopped.set()
        self.thread.join(timeout=5)


class DictationByTheFloatingButton(unittest.TestCase):
    def setUp(self):
        self.recognizer = stand_in_recognizer()
        if self.recognizer is None:
            self.skipTest("the stand-in recognizer is not built (target fake_whisper_cli)")

    def resources(self, root):
        folder = os.path.join(root, "resources-under-test")
        whisper = os.path.join(folder, "resources", "whisper")
        os.makedirs(os.path.join(whisper, "bin", "linux-x64"))
        os.makedirs(os.path.join(whisper, "models"))
        shutil.copy(self.recognizer, os.path.join(whisper, "bin", "linux-x64", "whisper-cli"))
        # An empty script: the stand-in prints its default line for every chunk.
        open(os.path.join(whisper, "models", "ggml-tiny.en-q5_0.bin"), "w").close()
        return folder

    def wait_for_button(self, app, label, timeout=30):
        return app.wait_for(f"return !!document.querySelector('{BUTTON.format(label)}')", timeout=timeout)

    def test_two_clicks_record_transcribe_paste_and_keep_the_text(self):
        with Desktop(pulse=True) as desktop:
            fifo = desktop.add_pipe_source(rate=RATE)
            with Microphone(fifo):
                app = desktop.start_app(env={"TOVI_RESOURCE_DIR": self.resources(desktop.root)})
                app.switch_to_main()
                app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
                count = app.invoke("get_transcription_count")
                if "error" in count:
                    self.skipTest(f"the history store answers: {count['error']}")
                self.assertEqual(app.invoke("show_record_button_window"), {"ok": None})

                app.switch_to_record_button()
                self.wait_for_button(app, "Start recording")
                self.assertTrue(app.execute_script(
                    "return document.documentElement.classList.contains('transparent-window')"))
                app.click(app.find(BUTTON.format("Start recording")))
                # The microphone opens after the start sound; the button turns red at once.
                self.wait_for_button(app, "Stop recording", timeout=10)
                desktop.wait_for_log("[Recording] started", timeout=15)
                time.sleep(2.5)
                app.click(app.find(BUTTON.format("Stop recording")))
                self.wait_for_button(app, "Start recording", timeout=60)

            log = desktop.read_log()
            self.assertIn("[Recording] stop requested: reason=button state=recording", log)
            self.assertRegex(log, r"\[Recording\] paste outcome: ")
            self.assertRegex(log, r"\[Recording\] transcribed: audio=\d+\.\ds took=\d+\.\d\ds chars=\d+")
            self.assertNotIn("recording/transcription failed", log)

            clipboard = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=desktop.env,
                                       capture_output=True, text=True, timeout=10).stdout
            self.assertRegex(clipboard, STAND_IN_TEXT)

            page = app.invoke("get_transcriptions", {"limit": 10})["ok"]
            self.assertEqual(page["total"], 1)
            saved = page["transcriptions"][0]
            self.assertEqual(saved["text"], clipboard)
            self.assertEqual((saved["model"], saved["source"], saved["language"]), ("whisper-tiny-en", "microphone", "en"))
            self.assertGreater(saved["audio_duration"], 2.0)

            # The main window hears "transcription-added" and shows the entry.
            app.switch_to_main()
            app.execute_script("localStorage.setItem('hasCompletedOnboarding', 'true'); location.assign('/history')")
            app.wait_for("return document.body.innerText.includes(arguments[0])", saved["text"], timeout=15)


if __name__ == "__main__":
    unittest.main()

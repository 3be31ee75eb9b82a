"""Commands that wait do not stop the others. The real program runs on two processors
(taskset), so its runtime has two workers; two transcriptions wait for a recognizer that
takes half a minute a chunk and two CSV exports wait for their save dialogs, and a short
command still answers while all four are pending."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, wait_until  # noqa: E402
from harness.microphone import Microphone, tone  # noqa: E402
from desktop_support import recognizer_folder  # noqa: E402

DIALOG_TITLE = "Export Transcription History"
RECOGNIZER_SECONDS = 30

# Starts a command without waiting for it; its state is kept in window.__pending[key].
START = """
    const [key, command, args] = arguments;
    window.__pending = window.__pending || {};
    window.__pending[key] = "pending";
    window.__TOVI__.core.invoke(command, args)
        .then(() => { window.__pending[key] = "answered"; }, (error) => { window.__pending[key] = String(error); });
"""

SHORT = """
    const done = arguments[arguments.length - 1];
    const started = performance.now();
    window.__TOVI__.core.invoke("check_whisper_available")
        .then((value) => done({ value, ms: performance.now() - started, pending: { ...window.__pending } }),
              (error) => done({ error: String(error) }));
"""


class RuntimeWaits(unittest.TestCase):
    def test_a_short_command_answers_while_transcriptions_and_dialogs_wait(self):
        with Desktop(pulse=True) as desktop:
            with Microphone(desktop.add_pipe_source(), background=tone()):
                resources = recognizer_folder(desktop.root, "slow words", delay=RECOGNIZER_SECONDS)
                app = desktop.start_app(env={"TOVI_RESOURCE_DIR": resources}, launcher=["taskset", "-c", "0,1"])
                with open(f"/proc/{app.app_pid}/status") as status:
                    self.assertIn("Cpus_allowed_list:\t0-1", status.read())
                app.switch_to_main()
                app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
                record = {"id": "row", "text": "to export", "created_at": 1_700_000_000_000, "is_favorite": False}
                self.assertEqual(app.invoke("add_transcription", {"transcription": record}), {"ok": "row"})
                for recording in ("first", "second"):
                    self.assertEqual(app.invoke("start_recording", {"id": recording}), {"ok": None})
                    desktop.wait_for_log(f"[recording] started {recording}")
                    time.sleep(1.0)
                    self.assertEqual(app.invoke("stop_recording"), {"ok": recording})

                for recording in ("first", "second"):
                    app.execute_script(START, recording, "transcribe_recording", {"id": recording})
                for export in ("export-1", "export-2"):
                    app.execute_script(START, export, "export_transcriptions_csv", {})
                wait_until(lambda: [name for _, name in desktop.x_windows()].count(DIALOG_TITLE) == 2, 30,
                           what="both save dialogs to open")

                answer = app.execute_async_script(SHORT, timeout=RECOGNIZER_SECONDS)
                self.assertEqual(answer["value"], True, answer)
                self.assertEqual(answer["pending"], {"first": "pending", "second": "pending", "export-1": "pending",
                                                     "export-2": "pending"})
                print(f"check_whisper_available answered in {answer['ms']:.1f} ms beside four waiting commands")
                self.assertTrue(app.app_alive())


if __name__ == "__main__":
    unittest.main(verbosity=2)

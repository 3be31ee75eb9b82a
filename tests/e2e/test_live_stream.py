"""The live mode in the real program: start_live_stream runs the live recognizer, its printed
lines come back as "whisper-stream-chunk" events, stop_live_stream ends it.

The first case runs the real whisper-stream of the build with a small model written by the
test (random weights, so it "hears" words of its made-up vocabulary), capturing from a
PulseAudio pipe source that is fed spoken words in real time. The second runs a recognizer
script that prints known lines, and checks that both windows receive the same payloads."""

import json
import os
import re
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import Desktop, poll, wait_for_file_text, wait_until  # noqa: E402
from harness.microphone import Microphone, speech  # noqa: E402
from harness.desktop import build_dir, source_dir  # noqa: E402

RATE = 16000
MODEL_NAME = "ggml-tiny.en-q5_0.bin"
PAYLOAD_KEYS = ["text", "accumulated", "latest_words"]
# Every word of the generated model is three of these syllables.
VOCABULARY_WORD = re.compile(r"^(?:ka|lo|mi|ne|ru|sa|to|vi|pe|du){3}$")

LISTEN = """
    const done = arguments[arguments.length - 1];
    window.__chunks = [];
    window.__errors = [];
    // Kept as JSON text, so the test sees the payload's keys in the order they were sent.
    Promise.all([
        window.__TOVI__.event.listen('whisper-stream-chunk', m => window.__chunks.push(JSON.stringify(m.payload))),
        window.__TOVI__.event.listen('whisper-stream-error', m => window.__errors.push(JSON.stringify(m.payload))),
    ]).then(() => done(true), error => done(String(error)));"""


def resource_folder(root, recognizer, model=None):
    """A TOVI_RESOURCE_DIR whose live recognizer is `recognizer` (a path to link, or the text
    of a script to write) and whose model is `model` (a path to link) or a dummy file."""
    folder = os.path.join(root, "live-resources")
    whisper = os.path.join(folder, "resources", "whisper")
    os.makedirs(os.path.join(whisper, "bin", "linux-x64"), exist_ok=True)
    os.makedirs(os.path.join(whisper, "models"), exist_ok=True)
    binary = os.path.join(whisper, "bin", "linux-x64", "whisper-stream")
    if os.path.exists(recognizer):
        os.symlink(os.path.abspath(recognizer), binary)
    else:
        with open(binary, "w") as handle:
            handle.write(recognizer)
        os.chmod(binary, os.stat(binary).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    model_path = os.path.join(whisper, "models", MODEL_NAME)
    if model:
        os.symlink(model, model_path)
    else:
        with open(model_path, "wb") as handle:
            handle.write(b"not a model")
    return folder, model_path


def merge(accumulated, new):
    """The expected merge of a new line into the live text (longest overlap of at most 50
    bytes that ends on a character boundary of the new line, else a space)."""
    old, add = accumulated.encode(), new.encode()
    if not add:
        return accumulated
    if not old:
        return new
    if old.endswith(add):
        return accumulated
    for k in range(min(50, len(add)), 0, -1):
        if k < len(add) and 0x80 <= add[k] < 0xC0:
            continue
        if len(old) >= k and old.endswith(add[:k]):
            return (old + add[k:]).decode()
    return accumulated + " " + new


def last_words(text, count=3):
    return " ".join(text.split()[-count:])


def processes_with(needle):
    """Process ids whose command line holds `needle`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as handle:
                if needle.encode() in handle.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


def read_pid(path, timeout=5):
    """The process id a recognizer script wrote to `path`."""
    return int(wait_for_file_text(path, timeout, f"a process id in {path}"))


def gone(pid, timeout=5):
    """True once /proc has no process `pid` (a zombie counts as still there)."""
    return poll(lambda: not os.path.exists(f"/proc/{pid}"), timeout, interval=0.05)


def settled(app):
    """The number of chunks this window has received once every event the program sent
    before this call has reached it: an event of the page's own, sent after them, comes
    after them."""
    return app.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const api = window.__TOVI__;
        const name = 'test-settled-' + crypto.randomUUID();
        api.event.listen(name, () => done(window.__chunks.length))
            .then(() => api.event.emit(name, null), error => done(String(error)));""")


def chunks(app, at_least=0, timeout=45):
    """The payloads the current window has received, once there are `at_least` of them."""
    if at_least:
        app.wait_for(f"return window.__chunks.length >= {at_least}", timeout=timeout)
    texts = app.execute_script("return window.__chunks")
    return [json.loads(text) for text in texts]


class RealRecognizer(unittest.TestCase):
    def test_the_real_recognizer_hears_the_microphone_and_its_lines_merge_into_the_live_text(self):
        binary = os.path.join(build_dir(), "resources", "whisper", "bin", "linux-x64", "whisper-stream")
        if not os.access(binary, os.X_OK):
            self.skipTest(f"no whisper-stream at {binary}")
        with Desktop(pulse=True) as desktop:
            model = os.path.join(desktop.root, "model.bin")
            subprocess.run([sys.executable, os.path.join(source_dir(), "tests", "tools", "make_ggml_model.py"), model],
                           check=True, timeout=60)
            folder, model_path = resource_folder(desktop.root, binary, model)
            fifo = desktop.add_pipe_source(rate=RATE)
            # Spoken words and half a second of silence, over and over.
            words = speech(desktop.root, "hello there, this is the live transcription of the microphone")
            self.addCleanup(Microphone(fifo, background=words + bytes(RATE)).start().stop)
            app = desktop.start_app(env={"TOVI_RESOURCE_DIR": folder, "SDL_AUDIODRIVER": "pulseaudio"})
            app.switch_to_main()
            app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
            self.assertEqual(app.execute_async_script(LISTEN), True)
            self.assertEqual(app.invoke("check_stream_available"), {"ok": True})

            self.assertEqual(app.invoke("start_live_stream"), {"ok": None})
            pids = processes_with(model_path)
            self.assertEqual(len(pids), 1, "one live recognizer runs")
            # Its recording stream is on the virtual microphone.
            source = next(line.split("\t")[0] for line in desktop.pactl("list", "short", "sources").splitlines()
                          if line.split("\t")[1] == "vmic")
            listening = lambda: [line for line in desktop.pactl("list", "short", "source-outputs").splitlines()
                                 if line.split("\t")[1] == source]
            self.assertTrue(poll(listening, 15), "the recognizer records from the pipe source")

            # "[Start speaking]" comes first, then recognized lines (one every two steps of 1.5 s,
            # later on a loaded machine); two of them show a merge of recognized text.
            chunks(app, 3, timeout=60)
            self.assertEqual(app.invoke("start_live_stream"), {"error": "Stream already running"})
            reply = app.invoke("stop_live_stream")
            self.assertTrue(gone(pids[0]), "the recognizer is ended and reaped")
            self.assertEqual(processes_with(model_path), [])
            # An event emitted just before the stop may still be on its way; the stop answers
            # the text that the last event carries.
            if "ok" in reply:
                app.wait_for("const c = window.__chunks; "
                             "return c.length > 0 && JSON.parse(c[c.length - 1]).accumulated === arguments[0]",
                             reply["ok"])
            received = chunks(app)

            self.assertEqual(received[0], {"text": "[Start speaking]", "accumulated": "[Start speaking]",
                                           "latest_words": "[Start speaking]"})
            accumulated = ""
            for payload in received:
                self.assertEqual(list(payload), PAYLOAD_KEYS)
                self.assertNotIn("\x1b", payload["text"])
                self.assertEqual(payload["text"], payload["text"].strip())
                self.assertTrue(payload["text"])
                self.assertEqual(payload["accumulated"], merge(accumulated, payload["text"]), received)
                self.assertTrue(payload["accumulated"].startswith(accumulated))
                self.assertEqual(payload["latest_words"], last_words(payload["accumulated"]))
                accumulated = payload["accumulated"]
            for payload in received[1:]:
                for word in payload["text"].split():
                    self.assertRegex(word, VOCABULARY_WORD, payload)
            self.assertGreaterEqual(len(received), 3)
            self.assertEqual(reply, {"ok": accumulated})
            self.assertEqual(app.invoke("stop_live_stream"), {"error": "No stream running"})
            print(f"live recognizer printed {len(received)} lines: {[p['text'] for p in received]!r}",
                  file=sys.stderr)


# Control sequences as the real recognizer writes them, noise markers, a blank line, a
# carriage-return ending, a line that is not UTF-8 and one with accented letters. The script
# then stays running (exec keeps its process id, written first) until the stop ends it.
SCRIPT = r"""#!/bin/sh
echo $$ > "$(dirname "$0")/pid"
printf '\033[2K\r\033[1;32mhello wor\033[0m\n'
printf '[BLANK_AUDIO]  \n'
printf '(music) world again (silence)\r\n'
printf '\n'
printf '\033[2K\r   (keyboard clicking)(mouse clicking)\n'
printf '\377\376 not text\n'
printf 'again and more\n'
printf 'd\303\251j\303\240 vu\n'
exec sleep 600
"""

EXPECTED = [
    {"text": "hello wor", "accumulated": "hello wor", "latest_words": "hello wor"},
    {"text": "world again", "accumulated": "hello world again", "latest_words": "hello world again"},
    {"text": "again and more", "accumulated": "hello world again and more", "latest_words": "again and more"},
    {"text": "déjà vu", "accumulated": "hello world again and more déjà vu", "latest_words": "more déjà vu"},
]


class BothWindows(unittest.TestCase):
    def test_both_windows_receive_the_same_chunks_in_order_and_the_stop_ends_the_recognizer(self):
        with Desktop() as desktop:
            folder, _ = resource_folder(desktop.root, SCRIPT)
            app = desktop.start_app(env={"TOVI_RESOURCE_DIR": folder})
            windows = (app.switch_to_main, app.switch_to_record_button)
            for window in windows:
                window()
                app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
                self.assertEqual(app.execute_async_script(LISTEN), True)

            app.switch_to_record_button()
            self.assertEqual(app.invoke("check_stream_available"), {"ok": True})
            self.assertEqual(app.invoke("start_live_stream"), {"ok": None})
            for window in windows:
                window()
                received = chunks(app, len(EXPECTED), timeout=15)
                self.assertEqual(received, EXPECTED)
                self.assertEqual([list(payload) for payload in received], [PAYLOAD_KEYS] * len(EXPECTED))

            pid_file = os.path.join(folder, "resources", "whisper", "bin", "linux-x64", "pid")
            pid = read_pid(pid_file)
            with open(f"/proc/{pid}/cmdline", "rb") as handle:
                self.assertEqual(handle.read().split(b"\0")[0], b"sleep", "the recognizer is still running")
            self.assertEqual(app.invoke("stop_live_stream"), {"ok": EXPECTED[-1]["accumulated"]})
            self.assertTrue(gone(pid), "the stop ends and reaps the recognizer")

            # A new run starts from an empty text.
            os.unlink(pid_file)
            self.assertEqual(app.invoke("start_live_stream"), {"ok": None})
            for window in windows:
                window()
                received = chunks(app, 2 * len(EXPECTED), timeout=15)
                self.assertEqual(received[len(EXPECTED):], EXPECTED)
            pid = read_pid(pid_file)
            self.assertEqual(app.invoke("stop_live_stream"), {"ok": EXPECTED[-1]["accumulated"]})
            self.assertTrue(gone(pid))
            for window in windows:
                window()
                self.assertEqual(settled(app), 2 * len(EXPECTED), "no event after the stop")

            # A recognizer that cannot be started is reported to the caller and to every window.
            script = os.path.join(folder, "resources", "whisper", "bin", "linux-x64", "whisper-stream")
            os.chmod(script, 0o644)
            message = "Failed to start whisper-stream: Permission denied"
            self.assertEqual(app.invoke("start_live_stream"), {"error": message})
            for window in windows:
                window()
                app.wait_for("return window.__errors.length >= 1")
                errors = [json.loads(text) for text in app.execute_script("return window.__errors")]
                self.assertEqual(errors, [{"message": message}])
            self.assertEqual(app.invoke("stop_live_stream"), {"error": "No stream running"})


if __name__ == "__main__":
    unittest.main()

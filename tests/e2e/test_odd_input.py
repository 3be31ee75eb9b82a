"""The real program under input that is odd but the user's own: a German locale, settings
files kept in a dotfiles folder through links and holding values the program does not know,
a settings file that is a FIFO, a keybinds file linked to /dev/zero, settings files that an
editor marked, another tool nested deeply or that grew too large, a settings folder and links
to special files, a recorder folder that is a link to the user's music, recording ids with a
NUL or of great length, and the descriptors that a recognizer child gets."""

# ctest-label: sanitized

import json
import os
import stat
import unittest

from harness import Desktop, wait_until
from harness.locales import comma_decimal_locale, uses_locale_from

MODEL_NAME = "ggml-tiny.en-q5_0.bin"

# The user's settings as a hand edit leaves them: known keys with their own values, and keys
# of another tool whose values no double or string type holds (a number beyond a double's
# range, a lone surrogate escape).
USER_SETTINGS = """{
  "accentColor": "#ff0066",
  "allowAnalytics": false,
  "allowSounds": true,
  "allowAutoUpdate": true,
  "allowNotifications": true,
  "notificationType": "system",
  "showDockIcon": true,
  "showTrayIcon": true,
  "showRecordButton": true,
  "startMinimized": false,
  "quitOnWindowClose": false,
  "theme": "dark",
  "liveTranscriptionEnabled": false,
  "x-sync-counter": 1e999999,
  "x-sync-tag": "\\ud800"
}"""

USER_KEYBINDS = '{\n  "quit": "CmdOrCtrl+Q",\n  "reset": "CmdOrCtrl+R",\n  "micRecord": "Ctrl+Shift+K"\n}'

# A live recognizer that prints the descriptors it was started with, as one line.
LIST_DESCRIPTORS = """#!/usr/bin/python3
import os

def is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False

print("fds " + " ".join(str(fd) for fd in range(1024) if is_open(fd)), flush=True)
"""

LISTEN = """
    const done = arguments[arguments.length - 1];
    window.__chunks = [];
    window.__TOVI__.event.listen('whisper-stream-chunk', m => window.__chunks.push(m.payload))
        .then(() => done(true), error => done(String(error)));"""

DEFAULT_KEYBINDS = {"quit": "CmdOrCtrl+Q", "reset": "CmdOrCtrl+R", "micRecord": "Alt+M"}

# Keeps the answers of `set_settings` that the page itself asks for.
WATCH_SET_SETTINGS = """
    const core = window.__TOVI__.core;
    const invoke = core.invoke;
    window.__saves = [];
    core.invoke = (command, args) => {
        const reply = invoke(command, args);
        if (command === 'set_settings')
            reply.then(() => window.__saves.push('ok'), error => window.__saves.push(String(error)));
        return reply;
    };"""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def live_recognizer_resources(root):
    """A TOVI_RESOURCE_DIR whose live recognizer lists its descriptors."""
    folder = os.path.join(root, "resources-dir")
    whisper = os.path.join(folder, "resources", "whisper")
    binary = os.path.join(whisper, "bin", "linux-x64", "whisper-stream")
    write(binary, LIST_DESCRIPTORS)
    os.chmod(binary, os.stat(binary).st_mode | stat.S_IXUSR)
    write(os.path.join(whisper, "models", MODEL_NAME), "not a model")
    return folder


class OddInput(unittest.TestCase):
    def start(self, desktop, env=None):
        app = desktop.start_app(env=env)
        app.switch_to_main(timeout=20)
        app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__", timeout=20)
        desktop.wait_for_log("[startup]", timeout=20)
        return app

    def test_a_german_locale_linked_hand_edited_files_and_a_linked_recorder_folder(self):
        with Desktop() as desktop:
            locales = os.path.join(desktop.root, "locales")
            env = comma_decimal_locale(locales)
            env["TOVI_RESOURCE_DIR"] = live_recognizer_resources(desktop.root)

            dotfiles = os.path.join(desktop.home, "dotfiles", "tovi")
            write(os.path.join(dotfiles, "settings.json"), USER_SETTINGS)
            write(os.path.join(dotfiles, "keybinds.json"), USER_KEYBINDS)
            os.makedirs(desktop.data_dir)
            for name in ("settings.json", "keybinds.json"):
                os.symlink(os.path.join(dotfiles, name), os.path.join(desktop.data_dir, name))

            music = os.path.join(desktop.home, "Music")
            users = [os.path.join(music, name) for name in ("song.wav", "Take 1.WAV", "take-001.wav")]
            left_over = os.path.join(music, "0b7c-0003.wav")
            for path in [*users, left_over]:
                write(path, "RIFF")
            os.symlink(music, os.path.join(desktop.data_dir, "recorder"))

            app = self.start(desktop, env)
            self.assertTrue(uses_locale_from(app.app_pid, locales), "the program runs in the German locale")

            # Numbers from the page and from the database keep their value under the locale.
            record = {"id": "de-1", "text": "Grüße", "created_at": 1_700_000_000_000, "audio_duration": 12.5,
                      "confidence": 0.25, "is_favorite": False}
            self.assertEqual(app.invoke("add_transcription", {"transcription": record}), {"ok": "de-1"})
            stored = app.invoke("get_transcription", {"id": "de-1"})["ok"]
            self.assertEqual((stored["audio_duration"], stored["confidence"]), (12.5, 0.25))

            # The hand-edited files are the user's record, not the defaults.
            settings = app.invoke("get_settings")["ok"]
            self.assertEqual((settings["accentColor"], settings["theme"], settings["showRecordButton"]),
                             ("#ff0066", "dark", True))
            self.assertEqual(app.invoke("get_keybinds")["ok"]["micRecord"], "Ctrl+Shift+K")

            # A change writes the user's values through the links, which stay links.
            settings["allowSounds"] = False
            self.assertEqual(app.invoke("set_settings", {"settings": settings}), {"ok": None})
            self.assertEqual(app.invoke("set_keybind", {"name": "quit", "accelerator": "Ctrl+W"}), {"ok": None})
            for name in ("settings.json", "keybinds.json"):
                self.assertTrue(os.path.islink(os.path.join(desktop.data_dir, name)), f"{name} is still a link")
            written = json.loads(read(os.path.join(dotfiles, "settings.json")))
            self.assertEqual((written["accentColor"], written["theme"], written["allowSounds"]),
                             ("#ff0066", "dark", False))
            self.assertEqual(json.loads(read(os.path.join(dotfiles, "keybinds.json"))),
                             {"quit": "Ctrl+W", "reset": "CmdOrCtrl+R", "micRecord": "Ctrl+Shift+K"})

            # The start-up clean-up took the leftover chunk from the linked folder, nothing else.
            wait_until(lambda: not os.path.exists(left_over), 15, "the leftover chunk to go")
            for path in users:
                self.assertTrue(os.path.exists(path), f"{path} was deleted")
                self.assertIn(f"[audio] Leaving {os.path.realpath(path)}: not a chunk file", desktop.read_log())

            # Ids whose chunk files could not be named are refused before anything starts.
            for recording_id, reason in (("nul\u0000x", "must not contain a NUL character"),
                                         ("y" * 300, "must not be longer than 230 bytes")):
                answer = app.invoke("start_recording", {"id": recording_id})
                self.assertEqual(answer, {"error": f"Invalid recording id {recording_id}: it {reason}"})
            self.assertEqual(app.invoke("stop_recording"), {"error": "No recording in progress."})

            # The live recognizer gets the standard streams and nothing else of the program.
            self.assertEqual(app.execute_async_script(LISTEN), True)
            self.assertEqual(app.invoke("start_live_stream"), {"ok": None})
            app.wait_for("return window.__chunks.length >= 1", timeout=20)
            self.assertEqual(app.invoke("stop_live_stream"), {"ok": "fds 0 1 2"})

    def test_a_fifo_settings_file_and_an_endless_keybinds_file_read_as_absent(self):
        with Desktop() as desktop:
            os.makedirs(desktop.data_dir)
            os.mkfifo(os.path.join(desktop.data_dir, "settings.json"))
            os.symlink("/dev/zero", os.path.join(desktop.data_dir, "keybinds.json"))
            # The start-up hook reads the settings on the main thread: a blocked read would
            # keep the windows from ever answering the driver.
            app = self.start(desktop)
            self.assertFalse(app.invoke("get_settings")["ok"]["showRecordButton"])
            self.assertEqual(app.invoke("get_keybinds"), {"ok": DEFAULT_KEYBINDS})


    def test_marked_deep_or_large_settings_files_are_read_or_kept_never_lost(self):
        with Desktop() as desktop:
            os.makedirs(desktop.data_dir)
            settings_file = os.path.join(desktop.data_dir, "settings.json")
            keybinds_file = os.path.join(desktop.data_dir, "keybinds.json")
            # An editor's byte-order mark, and another tool's value nested 200 levels deep.
            deep = "[" * 200 + "]" * 200
            marked = "\ufeff" + USER_SETTINGS.replace('"x-sync-tag"', f'"x-sync-tree": {deep},\n  "x-sync-tag"')
            write(settings_file, marked)
            # A keybinds file grown past any settings size reads as absent...
            large = USER_KEYBINDS.replace("{\n", '{\n  "x-padding": "' + "x" * (1024 * 1024) + '",\n', 1)
            write(keybinds_file, large)

            app = self.start(desktop)
            # The start-up hook read the user's settings: the floating button is shown.
            def button_shown():
                window = desktop.window_by_role("record-button")
                return window is not None and desktop.map_state(window) == "IsViewable"

            wait_until(button_shown, 15, "the record-button window to be shown")
            settings = app.invoke("get_settings")["ok"]
            self.assertEqual((settings["accentColor"], settings["theme"], settings["showRecordButton"]),
                             ("#ff0066", "dark", True))
            self.assertEqual(app.invoke("get_keybinds"), {"ok": DEFAULT_KEYBINDS})

            settings["allowSounds"] = False
            self.assertEqual(app.invoke("set_settings", {"settings": settings}), {"ok": None})
            written = read(settings_file)
            self.assertFalse(written.startswith("\ufeff"), "the written file has no byte-order mark")
            written = json.loads(written)
            self.assertEqual((written["accentColor"], written["theme"], written["allowSounds"]),
                             ("#ff0066", "dark", False))
            self.assertFalse(os.path.exists(settings_file + ".unreadable"), "a readable file was kept aside")

            # ...and the next write keeps it beside the new file, byte for byte.
            self.assertEqual(app.invoke("set_keybind", {"name": "quit", "accelerator": "Ctrl+W"}), {"ok": None})
            self.assertEqual(json.loads(read(keybinds_file)), {**DEFAULT_KEYBINDS, "quit": "Ctrl+W"})
            self.assertEqual(read(keybinds_file + ".unreadable"), large)
            self.assertIn(f"[settings] {keybinds_file} could not be read; it was kept as {keybinds_file}.unreadable",
                          desktop.read_log())

    def test_a_settings_folder_and_links_to_special_files_stay_as_they_are(self):
        with Desktop() as desktop:
            settings_file = os.path.join(desktop.data_dir, "settings.json")
            keybinds_file = os.path.join(desktop.data_dir, "keybinds.json")
            notes = os.path.join(settings_file, "notes.txt")
            write(notes, "mine")
            fifo = os.path.join(desktop.root, "fifo")
            os.mkfifo(fifo)
            os.symlink(fifo, keybinds_file)

            # The start goes on with the defaults; the commands name the fault.
            app = self.start(desktop)
            self.assertEqual(app.invoke("get_settings"), {"error": "Is a directory"})
            self.assertEqual(app.invoke("set_settings", {"settings": {"accentColor": "#000000", "allowAnalytics": True,
                                                                      "allowSounds": True, "allowAutoUpdate": True,
                                                                      "allowNotifications": True,
                                                                      "notificationType": "system",
                                                                      "showDockIcon": True, "showTrayIcon": True,
                                                                      "startMinimized": False,
                                                                      "quitOnWindowClose": False, "theme": "system",
                                                                      "liveTranscriptionEnabled": False}}),
                             {"error": "Is a directory"})

            # On the settings page a switch that cannot be saved keeps its place.
            app.execute_script("localStorage.setItem('hasCompletedOnboarding', 'true');"
                               " location.assign('/settings/application')")
            switch = "document.querySelector('#allow-sounds')"
            app.wait_for(f"return {switch} !== null && !!window.__TOVI__", timeout=20)
            app.execute_script(WATCH_SET_SETTINGS)
            self.assertEqual(app.execute_script(f"return {switch}.getAttribute('aria-checked')"), "true")
            app.click(app.find("#allow-sounds"))
            app.wait_for("return window.__saves.length === 1", timeout=15)
            self.assertEqual(app.execute_script("return window.__saves"), ["Is a directory"])
            self.assertEqual(app.execute_script(f"return {switch}.getAttribute('aria-checked')"), "true")
            self.assertEqual(read(notes), "mine")

            # A link to a FIFO reads as absent and is not replaced.
            self.assertEqual(app.invoke("get_keybinds"), {"ok": DEFAULT_KEYBINDS})
            self.assertEqual(app.invoke("set_keybind", {"name": "quit", "accelerator": "Ctrl+W"}),
                             {"error": f"Not writing {keybinds_file}: it leads to {fifo}, a FIFO, not a regular file"})
            self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode), "the FIFO is still a FIFO")
            # Nor is the program's standard output (here the driver's log file), through its
            # link in /proc.
            output = os.readlink(f"/proc/{app.app_pid}/fd/1")
            before = os.stat(output)
            os.remove(keybinds_file)
            os.symlink("/proc/self/fd/1", keybinds_file)
            self.assertEqual(app.invoke("set_keybind", {"name": "quit", "accelerator": "Ctrl+W"}),
                             {"error": f"Not writing {keybinds_file}: it leads to /proc/self/fd/1,"
                                       " a link of the process file system, not a file"})
            self.assertTrue(os.path.islink(keybinds_file))
            self.assertEqual(os.stat(output).st_ino, before.st_ino, f"{output} was replaced")


if __name__ == "__main__":
    unittest.main(verbosity=2)

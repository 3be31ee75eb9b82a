"""The CSV export through the real GTK save dialog on an Xvfb display, driven with xdotool:
a typed path, the proposed name accepted as it is, and Escape for cancel."""

import datetime
import json
import os
import sqlite3
import subprocess
import unittest

from harness import Desktop, wait_until
from harness.desktop import build_dir
from harness.locales import comma_decimal_locale, uses_locale_from

TITLE = "Export Transcription History"
HEADER = "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n"
ROWS = [
    # id, text, created_at, audio_duration, model, source, language, confidence, is_favorite
    ("a1", "plain words", 1_700_000_000_000, 3, "whisper-tiny-en", "microphone", "en", 0.125, 1),
    ("b2", 'comma, "quote"\nand line', 0, 12.5, None, None, None, None, 0),
    ("c3", "carriage\rreturn", -1, None, "m", None, "de", 0.955, 2),
]


def probe_path():
    return os.path.join(os.path.abspath(build_dir()), "tests", "database", "history_export_probe")


def seed(data_dir):
    os.makedirs(data_dir, exist_ok=True)
    connection = sqlite3.connect(os.path.join(data_dir, "tovi.db"))
    connection.execute(
        "CREATE TABLE transcriptions (id TEXT PRIMARY KEY, text TEXT NOT NULL, created_at INTEGER NOT NULL,"
        " audio_file_path TEXT, audio_duration REAL, audio_file_size INTEGER, audio_sample_rate INTEGER,"
        " audio_channels INTEGER, model TEXT, source TEXT, language TEXT, confidence REAL, tags TEXT,"
        " is_favorite INTEGER DEFAULT 0)")
    connection.executemany(
        "INSERT INTO transcriptions (id, text, created_at, audio_duration, model, source, language, confidence,"
        " is_favorite) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", ROWS)
    connection.commit()
    connection.close()


def escape(field):
    if any(c in field for c in ',"\n'):
        return '"' + field.replace('"', '""') + '"'
    return field


def expected_csv():
    lines = [HEADER]
    for row in sorted(ROWS, key=lambda r: r[2], reverse=True):
        ident, text, created, duration, model, source, language, confidence, favorite = row
        stamp = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=created // 1000)
        fields = [
            escape(ident), escape(text), escape(stamp.strftime("%Y-%m-%d %H:%M:%S")),
            "" if duration is None else format(duration, ".2f"),
            escape(model or ""), escape(source or ""), escape(language or ""),
            "" if confidence is None else format(confidence, ".2f"),
            "Yes" if favorite == 1 else "No",
        ]
        lines.append(",".join(fields) + "\n")
    return "".join(lines).encode("utf-8")


class ExportDialogTest(unittest.TestCase):
    def run_export(self, keys, probe_args=(), title=TITLE, german=False):
        """Starts the export (or the plugin command of `probe_args`), waits for its dialog,
        sends `keys` (a list of xdotool argument lists) to it and returns the answer and the
        CSV files written under the desktop's root. With `german` the probe runs in a
        German locale, which GTK sets up from the environment."""
        with Desktop() as desktop:
            seed(desktop.data_dir)
            workdir = os.path.join(desktop.root, "work")
            os.makedirs(workdir)
            env = dict(desktop.env, GTK_USE_PORTAL="0")
            locales = os.path.join(desktop.root, "locales")
            if german:
                env.update(comma_decimal_locale(locales))
            probe = subprocess.Popen([probe_path(), *probe_args], env=env, cwd=workdir, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
            try:
                window = subprocess.run(["xdotool", "search", "--sync", "--name", title], env=env,
                                        capture_output=True, text=True, timeout=30, check=True).stdout.split()[0]
                # Only a mapped window can take the focus.
                wait_until(lambda: desktop.map_state(window) == "IsViewable", 20, "the dialog to be mapped")
                if german:
                    self.assertTrue(uses_locale_from(probe.pid, locales), "the probe runs in the German locale")
                subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True, timeout=20)
                for key in keys(desktop):
                    subprocess.run(["xdotool", *key], env=env, check=True, timeout=20)
                out, err = probe.communicate(timeout=30)
            finally:
                if probe.poll() is None:
                    probe.kill()
                    probe.wait()
            self.assertEqual(probe.returncode, 0, err)
            self.dialog_buttons = [line.split(": ", 1)[1].split("|") for line in out.splitlines()
                                   if line.startswith("dialog buttons: ")]
            files = {}
            for folder, _, names in os.walk(desktop.root):
                for name in names:
                    if name.endswith(".csv"):
                        with open(os.path.join(folder, name), "rb") as handle:
                            files[os.path.relpath(os.path.join(folder, name), desktop.root)] = handle.read()
            return json.loads(out.strip().splitlines()[-1]), files

    def test_typed_path_receives_the_exact_file(self):
        def keys(desktop):
            target = os.path.join(desktop.root, "chosen", "history.csv")
            os.makedirs(os.path.dirname(target))
            return [["key", "ctrl+a"], ["type", "--delay", "20", target], ["key", "Return"]]

        answer, files = self.run_export(keys)
        self.assertEqual(answer, {"success": True, "count": 3, "cancelled": None, "error": None})
        self.assertEqual(list(files), [os.path.join("chosen", "history.csv")])
        self.assertEqual(files[os.path.join("chosen", "history.csv")], expected_csv())

    def test_a_comma_decimal_locale_still_writes_points(self):
        """Under de_DE the C library writes 3,00: every row with a number would get more
        fields than the header."""
        def keys(desktop):
            target = os.path.join(desktop.root, "chosen", "history.csv")
            os.makedirs(os.path.dirname(target))
            return [["key", "ctrl+a"], ["type", "--delay", "20", target], ["key", "Return"]]

        answer, files = self.run_export(keys, german=True)
        self.assertEqual(answer, {"success": True, "count": 3, "cancelled": None, "error": None})
        self.assertEqual(files[os.path.join("chosen", "history.csv")], expected_csv())

    def test_a_german_desktop_gets_the_toolkits_own_button_labels(self):
        """The whole dialog speaks the desktop's language, its two buttons included."""
        answer, _ = self.run_export(lambda desktop: [["key", "Escape"]], german=True)
        self.assertEqual(answer["cancelled"], True)
        self.assertEqual(self.dialog_buttons, [["Abbrechen", "Speichern"]])

    def test_proposed_name_is_saved_in_the_current_folder(self):
        answer, files = self.run_export(lambda desktop: [["key", "Return"]])
        self.assertEqual(answer["success"], True)
        # The local date of the probe, which may pass midnight during the test.
        names = {os.path.join("work", "tovi-transcriptions-%s.csv" % day.strftime("%Y-%m-%d"))
                 for day in (datetime.date.today(), datetime.date.today() - datetime.timedelta(days=1))}
        self.assertEqual(len(files), 1)
        self.assertIn(list(files)[0], names)
        self.assertEqual(list(files.values())[0], expected_csv())

    def test_escape_cancels_and_writes_nothing(self):
        answer, files = self.run_export(lambda desktop: [["key", "Escape"]])
        self.assertEqual(answer, {"success": False, "count": None, "cancelled": True, "error": None})
        self.assertEqual(files, {})
        self.assertEqual(self.dialog_buttons, [["Cancel", "Save"]])

    def test_plugin_save_answers_the_chosen_path_or_null(self):
        options = json.dumps({"options": {"title": "Save Notes", "defaultPath": "notes.csv",
                                          "filters": [{"name": "CSV", "extensions": ["csv"]}]}})
        answer, _ = self.run_export(lambda desktop: [["key", "Return"]], ("plugin", "save", options), "Save Notes")
        self.assertTrue(answer.endswith(os.path.join("work", "notes.csv")), answer)
        answer, _ = self.run_export(lambda desktop: [["key", "Escape"]], ("plugin", "save", options), "Save Notes")
        self.assertIsNone(answer)

    def test_plugin_message_answers_true_on_ok(self):
        args = json.dumps({"title": "Notice", "message": "Export finished", "kind": "info"})
        answer, _ = self.run_export(lambda desktop: [["key", "Return"]], ("plugin", "message", args), "Notice")
        self.assertIs(answer, True)


if __name__ == "__main__":
    unittest.main()

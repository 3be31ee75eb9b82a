"""The whole road of a user, in one desktop session made by the test: Xvfb, a session bus
with a tray watcher, PulseAudio with a virtual microphone fed with words spoken by
espeak-ng, fresh XDG folders and a GTK text field as the editor that receives the paste.

The steps build on each other, as one person's days with the program do:
1. the first start lands on the permissions page and "Start using Tovi" leads to the history;
2. Alt+M, words, Alt+M: the text is pasted into the editor, heads the history, and the
   statistics follow (recognizer: a script with a fixed answer that keeps the audio it got);
3. the history is exported to CSV through the real save dialog;
4. a theme, a new shortcut and sounds off are chosen, the program quits from the tray and
   the next start keeps history, settings, shortcut and theme; a dictation by the new
   shortcut runs the real whisper-cli with a generated model;
5. the floating button switched on comes back at that start;
6. a run killed with SIGKILL while it transcribes leaves no chunk file after the next start
   and loses no stored entry;
7. the program started without the automation driver dictates by the shortcut alone, keeps
   the text on the clipboard when its own window is in front, and quits from the tray with 0;
8. a dictation of over 30 seconds is cut at a pause while it runs; the pieces hold exactly
   the audio that was spoken, and their texts are joined;
9. the paste reaches the editor also when the shortcut's letter is let go after its modifiers.
"""

import array
import csv
import datetime
import glob
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, build_dir, poll, source_dir, wait_for_file_text, wait_until  # noqa: E402
from harness import procs  # noqa: E402
from harness.microphone import Microphone, speech  # noqa: E402
from harness.webdriver import WebDriverError  # noqa: E402
from desktop_support import (LineProcess, click_menu_item, helper_path, menu_item_id,  # noqa: E402
                             registered_service, scripted_recognizer, start_watcher, write_script)

RATE = 16000
SPOKEN = "Please schedule the design review for Thursday afternoon."
ANSWER = SPOKEN  # what the scripted recognizer answers for that audio
NEW_SHORTCUT = "Ctrl+Shift+K"
NEW_KEYS = "ctrl+shift+k"
EXPORT_TITLE = "Export Transcription History"
CSV_HEADER = ["ID", "Text", "Date Created", "Duration (seconds)", "Model", "Source", "Language", "Confidence",
              "Favorite"]


# ---- the outside world --------------------------------------------------------------------

def loud_samples(pcm):
    samples = array.array("h")
    samples.frombytes(pcm[: len(pcm) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return sum(1 for value in samples if abs(value) > 1000)


def real_recognizer(root):
    """TOVI_RESOURCE_DIR with the whisper-cli of this build tree and a generated model."""
    cli = os.path.join(build_dir(), "resources", "whisper", "bin", "linux-x64", "whisper-cli")
    if not os.access(cli, os.X_OK):
        return None
    folder = os.path.join(root, "real")
    whisper = os.path.join(folder, "resources", "whisper")
    os.makedirs(os.path.join(whisper, "models"))
    tools = os.path.join(whisper, "bin", "linux-x64")
    shutil.copytree(os.path.dirname(cli), tools, symlinks=False)
    # The real recognizer behind a wrapper that keeps each WAV, so the test can run it again.
    os.rename(os.path.join(tools, "whisper-cli"), os.path.join(tools, "whisper-cli.real"))
    os.makedirs(os.path.join(folder, "heard"))
    write_script(os.path.join(tools, "whisper-cli"),
                 f'#!/bin/sh\ncp "$4" "{folder}/heard/$(basename "$4")"\nexec "{tools}/whisper-cli.real" "$@"\n')
    subprocess.run([sys.executable, os.path.join(source_dir(), "tests", "tools", "make_ggml_model.py"),
                    os.path.join(whisper, "models", "ggml-tiny.en-q5_0.bin"), "--text-ctx", "64"],
                   check=True, timeout=120)
    return folder


def xdotool(desktop, *args, timeout=20):
    return subprocess.run(["xdotool", *args], env=desktop.env, check=True, capture_output=True, text=True,
                          timeout=timeout).stdout


# ---- the page -----------------------------------------------------------------------------

def page_text(app):
    return app.execute_script("return document.body.innerText")


def wait_text(app, text, timeout=15):
    try:
        app.wait_for("return document.body.innerText.includes(arguments[0])", text, timeout=timeout)
    except TimeoutError:
        raise AssertionError(f"the page never showed {text!r}; it shows:\n{page_text(app)}") from None


def click_text(app, selector, text, timeout=15):
    """Clicks the first enabled `selector` whose text is `text`, once it is there."""
    app.wait_for(
        """const [selector, text] = arguments;
           const element = [...document.querySelectorAll(selector)]
             .find(e => e.textContent.trim() === text && !e.disabled);
           if (!element) return false;
           element.click();
           return true;""",
        selector, text, timeout=timeout)


def wait_through_load(app, script, *args, timeout=15):
    """wait_for across a page load: a script cut off by the unload is tried again."""
    deadline = time.monotonic() + timeout

    def answered():
        try:
            return app.wait_for(script, *args, timeout=max(0.1, deadline - time.monotonic()))
        except WebDriverError:
            return None

    return wait_until(answered, timeout, f"the page to answer across its load: {script}", error=TimeoutError)


def click_link(app, selector):
    app.wait_for("return document.querySelector(arguments[0]) !== null", selector)
    app.click(app.find(selector))


def open_settings(app, page):
    click_link(app, 'a[href="/settings"]')
    click_link(app, f'a[href="/settings/{page}"]')


def stat_card(app, title):
    return app.execute_script(
        """const p = [...document.querySelectorAll('p')].find(p => p.textContent === arguments[0]);
           return p && p.nextElementSibling ? p.nextElementSibling.textContent : null;""", title)


def history_rows(app):
    return app.execute_script(
        "return [...document.querySelectorAll('[data-testid=history-entry]')].map(e => e.innerText)")


class UserRoad(unittest.TestCase):
    """One person's road; each step needs the ones before it and skips when they failed."""

    done = set()

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(pulse=True).__enter__()
        cls.addClassCleanup(cls.desktop.close)
        root = cls.desktop.root
        cls.speech = speech(root, SPOKEN, "-v", "en", "-s", "160")
        cls.microphone = Microphone(cls.desktop.add_pipe_source(rate=RATE)).start()
        cls.addClassCleanup(cls.microphone.stop)
        cls.watcher = start_watcher(cls.desktop)
        cls.scripted = scripted_recognizer(root, "scripted", ANSWER)
        cls.slow = scripted_recognizer(root, "slow", ANSWER, slow=True)
        cls.real = real_recognizer(root)
        cls.app = None

    # ---- helpers ----------------------------------------------------------------------

    def need(self, *steps):
        missing = [step for step in steps if step not in self.done]
        if missing:
            self.skipTest(f"needs the earlier steps {missing}")

    def start(self, resources):
        """The next start of the program for the same user; the main window is current."""
        cls = type(self)
        mark = len(self.watcher.lines)
        cls.app = self.desktop.start_app(env={"TOVI_RESOURCE_DIR": resources, "GTK_USE_PORTAL": "0"})
        app = cls.app
        app.switch_to_main(timeout=20)
        app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__", timeout=20)
        app.wait_for("return document.querySelector('main, [role=main]') !== null", timeout=30)
        cls.service = registered_service(self.watcher, start=mark, timeout=20)
        # The record-button window owns the shortcut from start-up: wait until it has drawn.
        app.switch_to_record_button(timeout=20)
        app.wait_for("return !!document.querySelector('button[aria-label=\"Start recording\"]')", timeout=30)
        app.switch_to_main()
        return app

    def log_since(self, offset):
        text = self.desktop.read_log()
        return text[offset:] if len(text) >= offset else text

    def wait_log(self, offset, needle, timeout=30):
        try:
            wait_until(lambda: needle in self.log_since(offset), timeout, needle)
        except AssertionError:
            raise AssertionError(f"the log never showed {needle!r}; since the mark it reads:\n"
                                 + self.log_since(offset)[-4000:]) from None

    def start_without_driver(self):
        """Starts the program with the scripted recognizer and no driver, as the menu entry
        would; returns it with its tray service once it has logged its start."""
        mark = len(self.watcher.lines)
        offset = len(self.desktop.read_log())
        program = self.desktop.run_direct(env={"TOVI_RESOURCE_DIR": self.scripted}, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
        service = registered_service(self.watcher, start=mark, timeout=30)
        self.wait_log(offset, "[startup]", timeout=30)
        return program, service

    def editor(self):
        """A fresh text field of another program, holding the keyboard focus."""
        target = LineProcess(self.desktop, "paste_target", [helper_path("paste_target")])
        target.wait_line(lambda line: line.startswith("ready "))
        return target

    def dictate(self, keys, finished="[Recording] transcribed:", retry=False, speech=None, stop=None):
        """The keys, the words, the keys again, as a person does; returns the log offset.
        With `retry` the first press is repeated every 2 s until one reaches the program."""
        offset = len(self.desktop.read_log())

        def pressed():
            xdotool(self.desktop, "key", keys)
            return not retry or poll(lambda: "[Recording] toggle via shortcut" in self.log_since(offset), 2)

        wait_until(pressed, 30, "a press of the shortcut to reach the program", interval=0)
        self.wait_log(offset, "[Recording] started", timeout=20)
        self.microphone.wait_blocks(3)
        speech = self.speech if speech is None else speech
        self.microphone.say(speech).wait(timeout=len(speech) / 2 / RATE + 30)
        self.microphone.wait_blocks(8)  # a moment of silence after the words
        if stop:
            stop()
        else:
            xdotool(self.desktop, "key", keys)
        if finished:
            self.wait_log(offset, finished, timeout=60)
        return offset

    def stored(self):
        page = self.app.invoke("get_transcriptions", {"limit": 100, "offset": 0})
        self.assertIn("ok", page, page)
        return page["ok"]

    def assert_heard_the_words(self, folder, recording):
        heard = sorted(glob.glob(os.path.join(folder, "heard", f"{recording}-*.wav")))
        self.assertTrue(heard, "the recognizer was never given a chunk")
        pcm = b""
        for path in heard:
            with wave.open(path, "rb") as chunk:
                self.assertEqual((chunk.getnchannels(), chunk.getsampwidth(), chunk.getframerate()), (1, 2, RATE))
                pcm += chunk.readframes(chunk.getnframes())
        # The words reached the recognizer: about as many loud samples as espeak-ng spoke.
        spoken, got = loud_samples(self.speech), loud_samples(pcm)
        self.assertGreater(got, spoken * 0.8, f"{got} loud samples heard of {spoken} spoken")
        self.assertLess(got, spoken * 1.2, f"{got} loud samples heard of {spoken} spoken")
        self.assertGreaterEqual(len(pcm), len(self.speech))

    def record_button_shown(self):
        """The record-button window's page is visible (its window is mapped)."""
        app = self.app
        try:
            app.switch_to_record_button()
            return app.execute_script("return document.visibilityState") == "visible"
        finally:
            app.switch_to_main()

    def quit_from_tray(self):
        pid = self.app.app_pid
        click_menu_item(self.desktop, self.service, menu_item_id(self.desktop, self.service, "Quit"), check=False)
        wait_until(lambda: not procs.alive(pid), 15, "the program to quit")
        self.app.close()

    # ---- the road ---------------------------------------------------------------------

    def test_1_first_start_lands_on_the_permissions_page(self):
        app = self.start(self.scripted)
        wait_text(app, "Welcome to Tovi", timeout=20)
        self.assertEqual(app.execute_script("return location.pathname"), "/settings/permissions")
        self.assertFalse(self.record_button_shown())
        # The microphone test of the first run: three seconds of words, the text shown,
        # nothing stored and no chunk file left.
        click_text(app, "button", "Test Mic")
        wait_text(app, "Recording for 3 seconds. Say something...")
        spoken = self.microphone.say(self.speech)
        wait_text(app, f'Working. We heard: "{ANSWER}"', timeout=30)
        self.assertEqual(app.invoke("get_transcription_count"), {"ok": 0})
        wait_until(lambda: not glob.glob(os.path.join(self.desktop.data_dir, "recorder", "*.wav")), 10,
                   "the test's chunk files to go")
        spoken.wait(timeout=30)  # the rest of the words, before the dictations begin
        click_text(app, "button", "Start using Tovi")
        wait_through_load(app, "return location.pathname === '/history' && document.readyState === 'complete'")
        wait_text(app, "Your recent transcriptions")
        wait_text(app, "Try your first dictation")
        self.assertIn("Press Alt+M in any app to start dictating", page_text(app))
        self.done.add(1)

    def test_2_dictation_by_the_shortcut_is_pasted_and_heads_the_history(self):
        self.need(1)
        app = self.app
        editor = self.editor()
        offset = self.dictate("alt+m")
        editor.wait_line(lambda line: line == f"text {ANSWER}", timeout=20)
        log = self.log_since(offset)
        self.assertIn("[Recording] toggle via shortcut, state=idle", log)
        self.assertIn("[Recording] stop requested: reason=shortcut state=recording", log)
        self.assertIn("[Recording] paste outcome: pasted", log)
        self.assertNotIn("recording/transcription failed", log)

        # The main window's history reloads on the broadcast and shows the entry first.
        app.wait_for("return document.querySelectorAll('[data-testid=history-entry]').length === 1", timeout=15)
        self.assertIn(ANSWER, history_rows(app)[0])
        page = self.stored()
        self.assertEqual(page["total"], 1)
        entry = page["transcriptions"][0]
        self.assertEqual(entry["text"], ANSWER)
        self.assert_heard_the_words(self.scripted, entry["id"])
        self.assertEqual((entry["model"], entry["source"], entry["language"]), ("whisper-tiny-en", "microphone", "en"))
        self.assertGreater(entry["audio_duration"], len(self.speech) / 2 / RATE)
        # The statistics cards follow the same event.
        app.wait_for("""const p = [...document.querySelectorAll('p')]
                          .find(p => p.textContent === 'Total Transcriptions');
                        return p && p.nextElementSibling.textContent === '1';""", timeout=15)
        self.assertEqual(stat_card(app, "Total Words Spoken"), str(len(ANSWER.split())))
        stats = app.invoke("get_transcription_stats")["ok"]
        self.assertEqual((stats["total_count"], stats["total_words"]), (1, len(ANSWER.split())))
        self.assertAlmostEqual(stats["total_duration"], entry["audio_duration"], places=3)
        type(self).first_entry = entry
        self.done.add(2)

    def test_3_export_to_csv_through_the_save_dialog(self):
        self.need(2)
        app, desktop = self.app, self.desktop
        target = os.path.join(desktop.root, "exports", "my history.csv")
        os.makedirs(os.path.dirname(target))
        click_text(app, "button", "Export CSV")
        window = xdotool(desktop, "search", "--sync", "--name", EXPORT_TITLE, timeout=30).split()[0]
        # Only a mapped window can take the focus.
        wait_until(lambda: desktop.map_state(window) == "IsViewable", 20, "the save dialog to be mapped")
        xdotool(desktop, "windowfocus", "--sync", window)
        xdotool(desktop, "key", "ctrl+a")
        xdotool(desktop, "type", "--delay", "20", target)
        xdotool(desktop, "key", "Return")
        # The button reads "Export CSV" again once the command has answered.
        wait_until(lambda: os.path.exists(target), 20, "the export file")
        app.wait_for("""return [...document.querySelectorAll('button')]
                          .some(b => b.textContent.trim() === 'Export CSV')""", timeout=20)
        with open(target, newline="", encoding="utf-8") as handle:
            rows = list(csv.reader(handle))
        entry = self.first_entry
        # The file gives its dates in UTC, whatever the desktop's time zone.
        stamp = datetime.datetime.fromtimestamp(entry["created_at"] // 1000, datetime.timezone.utc).strftime(
            "%Y-%m-%d %H:%M:%S")
        self.assertEqual(rows, [CSV_HEADER, [entry["id"], ANSWER, stamp, format(entry["audio_duration"], ".2f"),
                                             "whisper-tiny-en", "microphone", "en", "", "No"]])
        self.done.add(3)

    def test_4_restart_keeps_history_settings_shortcut_and_theme(self):
        self.need(2)
        app = self.app
        open_settings(app, "appearance")
        wait_text(app, "Customize how Tovi looks")
        click_text(app, "button", "Vampire")
        app.wait_for("return document.documentElement.dataset.theme === 'vampire'")

        open_settings(app, "keyboard")
        wait_text(app, "Customize keyboard shortcuts")
        click_text(app, "button", "Alt+M")
        wait_text(app, "Press keys...")
        app.execute_script(
            "document.body.dispatchEvent(new KeyboardEvent('keydown',"
            " {code: 'KeyK', ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true}))")
        wait_text(app, f"Recording shortcut set to {NEW_SHORTCUT}.")
        # Used at once: the main window now owns the shortcut and runs the dictation itself;
        # the old keys do nothing any more.
        click_link(app, 'a[href="/history"]')
        wait_text(app, "Your recent transcriptions")
        editor = self.editor()
        offset = len(self.desktop.read_log())
        xdotool(self.desktop, "key", "alt+m")
        self.dictate(NEW_KEYS)
        editor.wait_line(lambda line: line == f"text {ANSWER}", timeout=20)
        self.assertEqual(self.log_since(offset).count("[Recording] toggle via shortcut"), 2, self.log_since(offset))
        app.wait_for("return document.querySelectorAll('[data-testid=history-entry]').length === 2", timeout=15)
        self.assertEqual(self.stored()["total"], 2)

        open_settings(app, "application")
        wait_text(app, "Enable sounds")
        click_link(app, "#allow-sounds")
        app.wait_for("return document.querySelector('#allow-sounds').getAttribute('aria-checked') === 'false'")
        click_link(app, "#show-record-button")
        app.wait_for("return document.querySelector('#show-record-button').getAttribute('aria-checked') === 'true'")
        wait_until(self.record_button_shown, 10, "the floating button to show")
        before = self.stored()["transcriptions"]
        self.quit_from_tray()

        if self.real is None:
            self.skipTest("whisper-cli is not built in this tree")
        app = self.start(self.real)
        # No first-run page any more: the history, with the entry of the first day.
        app.wait_for("return location.pathname === '/history'", timeout=15)
        wait_text(app, ANSWER)
        self.assertNotIn("Welcome to Tovi", page_text(app))
        self.assertEqual(self.stored()["transcriptions"], before)
        settings = app.invoke("get_settings")["ok"]
        self.assertEqual((settings["allowSounds"], settings["showRecordButton"]), (False, True))
        self.assertEqual(app.invoke("get_keybinds")["ok"]["micRecord"], NEW_SHORTCUT)
        for switch in (app.switch_to_main, app.switch_to_record_button):
            switch()
            app.wait_for("return document.documentElement.dataset.theme === 'vampire'", timeout=10)
            self.assertEqual(app.execute_script(
                "return getComputedStyle(document.documentElement).getPropertyValue('--color-background').trim()"),
                "#0d0d0d")
        app.switch_to_main()
        open_settings(app, "keyboard")
        app.wait_for(
            "return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === arguments[0])",
            NEW_SHORTCUT, timeout=15)
        click_link(app, 'a[href="/history"]')
        wait_text(app, ANSWER)
        self.done.add(4)

        # The new shortcut runs a dictation, here with the real recognizer: its made-up words
        # are pasted and stored exactly as it wrote them. The old shortcut does nothing now.
        editor = self.editor()
        offset = len(self.desktop.read_log())
        xdotool(self.desktop, "key", "alt+m")
        self.dictate(NEW_KEYS, finished=None)
        wait_until(lambda: any(end in self.log_since(offset) for end in (
            "[Recording] transcribed:", "[Recording] no speech detected", "recording/transcription failed")),
            150, "the end of the dictation")
        log = self.log_since(offset)
        self.assertIn("[Recording] transcribed:", log)
        self.assertEqual(log.count("[Recording] toggle via shortcut"), 2, log)
        page = self.stored()
        self.assertEqual(page["total"], 3)
        newest = page["transcriptions"][0]
        self.assertTrue(newest["text"].strip(), newest)
        self.assertNotEqual(newest["id"], self.first_entry["id"])
        editor.wait_line(lambda line: line == f"text {newest['text']}", timeout=20)
        # What the recognizer writes for that audio, run again by hand, is the stored text.
        heard = glob.glob(os.path.join(self.real, "heard", f"{newest['id']}-*.wav"))
        self.assertEqual(len(heard), 1, heard)
        whisper = os.path.join(self.real, "resources", "whisper")
        again = subprocess.run([os.path.join(whisper, "bin", "linux-x64", "whisper-cli.real"), "-m",
                                os.path.join(whisper, "models", "ggml-tiny.en-q5_0.bin"), "-f", heard[0], "-bs", "1",
                                "-bo", "1", "-nf", "-l", "en", "-nt"], capture_output=True, text=True, timeout=150)
        self.assertEqual(again.returncode, 0, again.stderr[-2000:])
        self.assertEqual(" ".join(again.stdout.split()), newest["text"])
        app.wait_for("return document.querySelectorAll('[data-testid=history-entry]').length === 3", timeout=15)
        self.assertIn(newest["text"].strip(), history_rows(app)[0])
        type(self).entries = page["transcriptions"]
        self.done.add("real dictation")

    def test_5_the_floating_button_comes_back_at_the_next_start(self):
        self.need(4)
        self.assertTrue(self.record_button_shown())
        # Placed at the bottom centre of the 1920 x 1080 screen, 80 px above its edge.
        app = self.app
        app.switch_to_record_button()
        try:
            rect = app.window_rect()
        finally:
            app.switch_to_main()
        self.assertEqual((rect["x"], rect["y"]), (910, 900), rect)
        self.done.add(5)

    def test_6_a_kill_while_transcribing_leaves_no_chunk_and_loses_no_entry(self):
        self.need(4, "real dictation")
        self.quit_from_tray()
        recorder = os.path.join(self.desktop.data_dir, "recorder")
        app = self.start(self.slow)
        self.dictate(NEW_KEYS, finished=None)
        pid_file = os.path.join(self.slow, "recognizer.pid")
        recognizer = int(wait_for_file_text(pid_file, 60, "the slow recognizer"))
        left = glob.glob(os.path.join(recorder, "*.wav"))
        self.assertEqual(len(left), 1, "one chunk file waits for its text")
        os.kill(app.app_pid, signal.SIGKILL)
        wait_until(lambda: not procs.alive(app.app_pid), 10, "the killed program to end")
        procs.stop_tree(recognizer, signal.SIGKILL)
        app.close()
        self.assertEqual(glob.glob(os.path.join(recorder, "*.wav")), left)

        app = self.start(self.scripted)
        wait_until(lambda: not glob.glob(os.path.join(recorder, "*.wav")), 15, "the leftover chunks to go")
        self.assertEqual(self.stored()["transcriptions"], self.entries)
        app.wait_for("return document.querySelectorAll('[data-testid=history-entry]').length === arguments[0]",
                     len(self.entries), timeout=15)
        self.done.add(6)

    def test_7_without_the_driver_the_shortcut_dictates_and_quit_ends_with_0(self):
        """The program as installed runs it: no automation, only keys, words and the tray."""
        self.need(1)
        if self.app is not None and self.app.app_alive():
            self.quit_from_tray()
        database = os.path.join(self.desktop.data_dir, "tovi.db")
        before = self.stored_count(database)
        program, service = self.start_without_driver()
        editor = self.editor()
        # Nothing outside tells when the floating window has registered the shortcut: press
        # again, as a person would, until a dictation begins.
        self.dictate(NEW_KEYS if 4 in self.done else "alt+m", retry=True)
        editor.wait_line(lambda line: line == f"text {ANSWER}", timeout=20)
        self.assertEqual(self.stored_count(database), before + 1)

        # A second dictation in the same run, spoken with the program's own main window in
        # front: nothing is typed into it, the text waits on the clipboard and is kept.
        main = self.main_window_id(program.pid)
        xdotool(self.desktop, "windowfocus", "--sync", main)
        self.assertEqual(xdotool(self.desktop, "getwindowfocus").strip(), main)
        offset = self.dictate(NEW_KEYS if 4 in self.done else "alt+m")
        log = self.log_since(offset)
        self.assertIn("[Recording] paste outcome: copied", log)
        self.assertIn("paste-target-is-tovi", log)
        self.assertEqual(subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.desktop.env,
                                        capture_output=True, text=True, timeout=10).stdout, ANSWER)
        self.assertEqual(self.stored_count(database), before + 2)
        click_menu_item(self.desktop, service, menu_item_id(self.desktop, service, "Quit"), check=False)
        self.assertEqual(program.wait(timeout=15), 0)

    def test_8_a_long_dictation_is_cut_and_joined_without_losing_a_sample(self):
        """Over 30 seconds of speech with pauses: the program cuts it at a pause while the
        user still speaks; the pieces together are exactly what the microphone heard, and the
        texts of the pieces are joined with one space."""
        self.need(1)
        if self.app is not None and self.app.app_alive():
            self.quit_from_tray()
        pause = bytes(RATE * 2)  # one second of silence
        speech = (self.speech + pause) * 8
        self.assertGreater(len(speech) / 2 / RATE, 31)
        program, service = self.start_without_driver()
        editor = self.editor()
        offset = self.dictate(NEW_KEYS if 4 in self.done else "alt+m", retry=True, speech=speech)
        recording = self.log_since(offset).split("[recording] started ", 1)[1].split()[0]
        chunks = sorted(glob.glob(os.path.join(self.scripted, "heard", f"{recording}-*.wav")))
        self.assertGreaterEqual(len(chunks), 2, "no cut while speaking")
        expected = " ".join([ANSWER] * len(chunks))
        editor.wait_line(lambda line: line == f"text {expected}", timeout=20)

        heard = array.array("h")
        for path in chunks:
            with wave.open(path, "rb") as chunk:
                heard.frombytes(chunk.readframes(chunk.getnframes()))
        spoken = array.array("h")
        spoken.frombytes(speech)
        if sys.byteorder != "little":
            heard.byteswap()
            spoken.byteswap()
        first_heard = next(index for index, value in enumerate(heard) if abs(value) > 1000)
        first_spoken = next(index for index, value in enumerate(spoken) if abs(value) > 1000)
        start = first_heard - first_spoken
        self.assertGreaterEqual(start, 0)
        self.assertGreaterEqual(len(heard) - start, len(spoken), "the end of the words is missing")
        # 16-bit samples pass through the capture as floats: allow a step of rounding.
        worst = max(range(len(spoken)), key=lambda index: abs(heard[start + index] - spoken[index]))
        self.assertLessEqual(abs(heard[start + worst] - spoken[worst]), 2,
                             f"the heard audio departs from the spoken at sample {worst} of {len(spoken)}")
        click_menu_item(self.desktop, service, menu_item_id(self.desktop, service, "Quit"), check=False)
        self.assertEqual(program.wait(timeout=15), 0)

    def test_9_the_paste_waits_until_the_shortcut_key_is_let_go(self):
        """A person lets go of the modifiers and the letter of the shortcut at slightly
        different moments. While the letter is down the shortcut's key grab sends every key
        to the program itself, so a paste injected then never reaches the editor."""
        self.need(1)
        if self.app is not None and self.app.app_alive():
            self.quit_from_tray()
        keys = NEW_KEYS if 4 in self.done else "alt+m"
        modifiers, letter = keys.rsplit("+", 1)
        program, service = self.start_without_driver()
        editor = self.editor()

        def stop():
            xdotool(self.desktop, "keydown", keys)
            xdotool(self.desktop, "keyup", modifiers)
            time.sleep(0.3)
            xdotool(self.desktop, "keyup", letter)

        offset = self.dictate(keys, retry=True, stop=stop)
        self.assertIn("[Recording] paste outcome: pasted", self.log_since(offset))
        editor.wait_line(lambda line: line == f"text {ANSWER}", timeout=10)
        click_menu_item(self.desktop, service, menu_item_id(self.desktop, service, "Quit"), check=False)
        self.assertEqual(program.wait(timeout=15), 0)

    def main_window_id(self, pid):
        """The program's largest visible window with a title: the main window."""
        found = []
        for window_id in xdotool(self.desktop, "search", "--onlyvisible", "--pid", str(pid), "--name", ".").split():
            geometry = xdotool(self.desktop, "getwindowgeometry", window_id)
            width, height = geometry.split("Geometry: ")[1].split()[0].split("x")
            found.append((int(width) * int(height), window_id))
        self.assertTrue(found, "the program shows no window")
        return max(found)[1]

    @staticmethod
    def stored_count(database):
        import sqlite3
        connection = sqlite3.connect(database)
        try:
            return connection.execute("SELECT COUNT(*) FROM transcriptions").fetchone()[0]
        finally:
            connection.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)

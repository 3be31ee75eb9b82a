"""The keyboard page captures the dictation shortcut from keys pressed on the X server (as
WebKitGTK reports them, Super included): the combination is registered as a global
shortcut, saved to keybinds.json, shown, and starts and stops a dictation when pressed."""

import json
import os
import subprocess
import unittest

from harness import Desktop, wait_until
from harness.microphone import Microphone
from desktop_support import scripted_recognizer, switch_to_main


def xdotool(desktop, *args):
    return subprocess.run(["xdotool", *args], env=desktop.env, check=True, capture_output=True, text=True,
                          timeout=20).stdout


def click_button(app, text):
    app.wait_for(
        """const button = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]);
           if (!button) return false;
           button.click();
           return true;""", text)


def wait_text(app, text):
    try:
        app.wait_for("return document.body.innerText.includes(arguments[0])", text)
    except TimeoutError:
        raise AssertionError(f"the page never showed {text!r}; it shows:\n"
                             + app.execute_script("return document.body.innerText")) from None


class ShortcutCaptureTest(unittest.TestCase):
    def test_super_combinations_are_captured_registered_saved_shown_and_dictate(self):
        with Desktop(pulse=True) as desktop:
            self.addCleanup(Microphone(desktop.add_pipe_source()).start().stop)
            recognizer = scripted_recognizer(desktop.root, "scripted", "words")
            app = desktop.start_app(env={"TOVI_RESOURCE_DIR": recognizer})
            switch_to_main(app)
            app.wait_for("return document.querySelector('a[href=\"/settings/keyboard\"]') !== null", timeout=30)
            app.click(app.find('a[href="/settings/keyboard"]'))
            wait_text(app, "Customize keyboard shortcuts")
            # The keys go to the focused X window, as a person's do.
            main = xdotool(desktop, "search", "--onlyvisible", "--pid", str(app.app_pid), "--name", "^Tovi$").split()[0]
            xdotool(desktop, "windowfocus", "--sync", main)
            keybinds_file = os.path.join(desktop.data_dir, "keybinds.json")

            shown_before = "Alt+M"
            for keys, accelerator in (("super+space", "Super+Space"), ("ctrl+super+k", "Super+Ctrl+K")):
                with self.subTest(keys=keys):
                    click_button(app, shown_before)
                    wait_text(app, "Press keys...")
                    xdotool(desktop, "key", keys)
                    # On this desktop the key keeps its own name.
                    wait_text(app, f"Recording shortcut set to {accelerator}.")
                    app.wait_for("return [...document.querySelectorAll('button')]"
                                 ".some(b => b.textContent.trim() === arguments[0])", accelerator)
                    self.assertEqual(app.invoke("plugin:global-shortcut|is_registered", {"shortcut": accelerator}),
                                     {"ok": True})
                    self.assertEqual(app.invoke("plugin:global-shortcut|is_registered", {"shortcut": shown_before}),
                                     {"ok": False})
                    with open(keybinds_file) as handle:
                        self.assertEqual(json.load(handle)["micRecord"], accelerator)

                    offset = len(desktop.read_log())
                    log = lambda: desktop.read_log()[offset:]  # noqa: E731
                    xdotool(desktop, "key", keys)
                    wait_until(lambda: "[Recording] started" in log(), 20, f"{keys} to start a dictation")
                    self.assertIn("[Recording] toggle via shortcut, state=idle", log())
                    # Num Lock on does not stop the shortcut.
                    xdotool(desktop, "key", "Num_Lock", keys, "Num_Lock")
                    wait_until(lambda: "[Recording] stop requested: reason=shortcut state=recording" in log(), 20,
                               f"{keys} to stop the dictation")
                    wait_until(lambda: any(end in log() for end in (
                        "[Recording] transcribed:", "[Recording] no speech detected",
                        "recording/transcription failed")), 60, "the dictation to end")
                    shown_before = accelerator


if __name__ == "__main__":
    unittest.main(verbosity=2)

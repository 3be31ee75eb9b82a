"""What a user hears during dictations: the null sink's monitor is recorded while the real
program dictates into a text window, started and stopped by the global shortcut and by real
pointer clicks on the floating button, and the start, stop and paste sounds must arrive each
in its own window of time; with "Enable sounds" off, nothing arrives. Between sounds the
program holds no stream in the sound server, so a sound server that lets idle sinks sleep
lets the speakers sleep."""

import os
import time
import unittest

from harness import Desktop
from harness.sound import write_tone
from floating_button import FloatingButton, write_settings

# The sounds begin at about 5,000 (16-bit samples, loudest 20 ms); digital silence is 0.
HEARD = 500
SILENT = 50
# The recognizer takes this long, so the stop sound and the paste sound are well apart.
TRANSCRIBING_SECONDS = 2.0
# The paste sound has begun and ended within this long after the text went in.
PASTE_SOUND_SECONDS = 1.5
# A sink with no stream sleeps after this long, as desktops set their sound servers up.
SINK_IDLE_SECONDS = 1
# At rest is checked this long after the program started and after the last sound.
AT_REST_SECONDS = 10


def let_idle_sinks_sleep(desktop):
    desktop.pactl("load-module", "module-suspend-on-idle", f"timeout={SINK_IDLE_SECONDS}")


class Sounds(unittest.TestCase):
    def assert_heard(self, speakers, start, end, what):
        level = speakers.level(start, end)
        self.assertGreater(level, HEARD, f"{what}: loudest {level:.0f} from {start:.2f} to {end:.2f}")

    def assert_silent(self, speakers, start, end, what):
        level = speakers.level(start, end)
        self.assertLess(level, SILENT, f"{what}: loudest {level:.0f} from {start:.2f} to {end}")

    def assert_dictation_sounds(self, speakers, times):
        # The start sound plays before the microphone opens; the stop sound once the stop is
        # answered; the paste sound right after the text went in.
        self.assert_heard(speakers, times["start"], times["recording"] + 0.2, "start sound")
        self.assert_silent(speakers, times["recording"] + 0.8, times["stop"], "while recording")
        self.assert_heard(speakers, times["stop"], times["stop"] + 1.2, "stop sound")
        self.assert_silent(speakers, times["stop"] + 1.2, times["text"] - 0.3, "while transcribing")
        self.assert_heard(speakers, times["text"] - 0.3, times["text"] + PASTE_SOUND_SECONDS, "paste sound")

    def assert_at_rest(self, desktop, since, what):
        # The moment itself is what is checked: the program must hold nothing by then.
        time.sleep(max(0.0, since + AT_REST_SECONDS - time.monotonic()))
        self.assertEqual(desktop.pactl("list", "short", "sink-inputs"), "", f"streams {what}")
        sinks = [line.split("\t") for line in desktop.pactl("list", "short", "sinks").splitlines()]
        self.assertEqual([fields[-1] for fields in sinks if fields[1] == "nul"], ["SUSPENDED"], f"the sink {what}")

    def test_start_stop_and_paste_sounds_reach_the_speakers(self):
        with Desktop(pulse=True, window_manager=True) as desktop:
            let_idle_sinks_sleep(desktop)
            started = time.monotonic()
            button = FloatingButton(desktop, self, delay=TRANSCRIBING_SECONDS)
            self.assert_at_rest(desktop, started, f"{AT_REST_SECONDS} s after start")
            with desktop.record_speakers() as speakers:
                # The recording itself hears a plain tone, so silence later means the program.
                before = time.monotonic()
                desktop.play_file(write_tone(os.path.join(desktop.root, "tone.wav")))
                speakers.wait_for_level(HEARD, before)
                speakers.wait_for_quiet(SILENT)

                by_shortcut = button.dictate(button.press_shortcut, button.press_shortcut)
                speakers.wait_through(by_shortcut["text"] + PASTE_SOUND_SECONDS)
                by_clicks = button.dictate(lambda: button.click("Start recording"),
                                           lambda: button.click("Stop recording"))
                speakers.wait_through(by_clicks["text"] + PASTE_SOUND_SECONDS)
            self.assert_at_rest(desktop, by_clicks["text"] + PASTE_SOUND_SECONDS,
                                f"{AT_REST_SECONDS} s after a dictation's sounds")
            self.assert_dictation_sounds(speakers, by_shortcut)
            self.assert_dictation_sounds(speakers, by_clicks)
            self.assertEqual(button.target.lines[-1], "text " + "Hello from the floating button." * 2)
            log = desktop.read_log()
            self.assertIn("[Recording] toggle via shortcut, state=idle", log)
            self.assertIn("[Recording] stop requested: reason=button state=recording", log)

    def test_nothing_is_heard_with_sounds_off(self):
        with Desktop(pulse=True, window_manager=True) as desktop:
            write_settings(desktop, allowSounds=False)
            button = FloatingButton(desktop, self, delay=0.5)
            with desktop.record_speakers() as speakers:
                before = time.monotonic()
                desktop.play_file(write_tone(os.path.join(desktop.root, "tone.wav")))
                speakers.wait_for_level(HEARD, before)
                quiet_from = speakers.wait_for_quiet(SILENT)
                button.dictate(button.press_shortcut, button.press_shortcut, seconds=1.5)
                last = button.dictate(lambda: button.click("Start recording"), lambda: button.click("Stop recording"),
                                      seconds=1.5)
                # Long enough after the text for a paste sound to have been heard.
                speakers.wait_through(last["text"] + PASTE_SOUND_SECONDS)
            self.assert_silent(speakers, quiet_from, time.monotonic(), "the dictations with sounds off")
            self.assertEqual(button.log_count("[Recording] paste outcome: pasted"), 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The floating record button's window as a user sees it on a desktop with a window manager:
what it draws in each state (its own 32-bit pixels under a compositing manager, the screen
without one), that no frame of the animated recording look shows black and its page lasts
through whole recordings, that clicking it leaves the keyboard focus in the window being dictated into,
and where it sits when the primary monitor is not at the desktop's origin."""

import subprocess
import time
import unittest

from harness import Desktop, Monitor, wait_until
from harness.screenshot import count_unlike, drawn_pixels, parse_xwd, read_box
from harness.xlib import Backdrop
from floating_button import FloatingButton

# The recognizer takes this long, so the transcribing look stays long enough to be seen.
TRANSCRIBING_SECONDS = 3.0
# A recording of this length, as a user dictates a sentence or two; the glow pulses through
# it a dozen times.
RECORDING_SECONDS = 20
WHITE, BLACK = b"\xff\xff\xff", b"\0\0\0"
# Drawn pixels that "equal" another count: anti-aliased edges vary a little from frame to frame.
TOLERANCE = 0.03


def settled_count(measure, accept, what, timeout=15):
    """Measures until two readings in a row agree and `accept` holds for them; the drawing
    follows the page a few frames late."""
    readings = []

    def probe():
        readings.append(measure())
        return len(readings) > 1 and readings[-1] == readings[-2] and accept(readings[-1])

    try:
        wait_until(probe, timeout=timeout, what=what, interval=0.15)
    except AssertionError as failure:
        raise AssertionError(f"{failure}; readings {readings[-12:]}") from None
    return readings[-1]


def close_to(count, reference):
    return abs(count - reference) <= TOLERANCE * reference


class RecordButtonWindow(unittest.TestCase):
    def test_each_frame_starts_from_nothing(self):
        with Desktop(pulse=True, window_manager=True, compositor=True) as desktop:
            button = FloatingButton(desktop, self, delay=TRANSCRIBING_SECONDS, target=False)
            drawn = lambda: drawn_pixels(desktop.window_dump(button.window))  # noqa: E731

            idle = settled_count(drawn, lambda count: count > 0, "the idle button to be drawn")
            button.press_shortcut()
            recording = settled_count(drawn, lambda count: count > 1.5 * idle, "the recording look")
            desktop.wait_for_log("[Recording] started", timeout=15)
            time.sleep(1.5)  # the glow pulses on: its frames must not pile up
            button.press_shortcut()
            button.wait_for_button("Transcribing audio")
            transcribing = settled_count(drawn, lambda count: count < idle, "the transcribing look")
            button.wait_for_button("Start recording", timeout=60)
            idle_again = settled_count(drawn, lambda count: close_to(count, idle), "the idle look again")
            print(f"drawn pixels: idle {idle}, recording {recording}, transcribing {transcribing}, "
                  f"idle again {idle_again}")

            button.hide()
            button.show()
            settled_count(drawn, lambda count: close_to(count, idle), "the idle look after hiding and showing")

    def test_without_a_compositing_manager_only_the_button_covers_what_lies_below(self):
        with Desktop(pulse=True, window_manager=True) as desktop:
            # White, painted by the X server itself, under where the button will be.
            with Backdrop(desktop.display, 700, 700, 520, 380):
                self.check_only_the_button_covers_the_backdrop(desktop)

    def check_only_the_button_covers_the_backdrop(self, desktop):
        button = FloatingButton(desktop, self, delay=TRANSCRIBING_SECONDS, target=False)
        box = desktop.window_geometry(button.window)
        self.assertEqual(box[2:], (100, 100))

        def covered():
            _, _, rows = parse_xwd(subprocess.run(["xwd", "-root", "-silent", "-display", desktop.display],
                                                  capture_output=True, check=True).stdout)
            return count_unlike(rows, box, (255, 255, 255))

        # The idle pill is 56 by 36 pixels; the recording look adds the capsule below it.
        idle = settled_count(covered, lambda count: 0 < count < 2500, "only the idle button on screen")
        button.press_shortcut()
        recording = settled_count(covered, lambda count: 1.5 * idle < count < 5000, "only the recording look")
        desktop.wait_for_log("[Recording] started", timeout=15)
        button.press_shortcut()
        button.wait_for_button("Transcribing audio")
        transcribing = settled_count(covered, lambda count: 0 < count < 2500, "only the transcribing look")
        button.wait_for_button("Start recording", timeout=60)
        idle_again = settled_count(covered, lambda count: close_to(count, idle), "only the idle button again")
        print(f"pixels covered: idle {idle}, recording {recording}, transcribing {transcribing}, "
              f"idle again {idle_again} of 10000")

    def test_no_frame_of_the_recording_look_shows_black_and_its_page_lasts(self):
        for compositor in (False, True):
            with self.subTest(compositor=compositor):
                with Desktop(pulse=True, window_manager=True, compositor=compositor, framebuffer=True) as desktop:
                    with Backdrop(desktop.display, 700, 700, 520, 380):
                        self.check_recording_frames(desktop)

    def check_recording_frames(self, desktop):
        """Two recordings, the screen read 20 times a second through each: every frame shows
        the recording look over the white backdrop and not one pure black pixel, and the
        button's page is never lost (which would cancel the dictation)."""
        button = FloatingButton(desktop, self, delay=0.3, target=False)
        box = desktop.window_geometry(button.window)
        for round_number in range(2):
            started = button.log_count("[Recording] started")
            button.press_shortcut()
            wait_until(lambda: button.log_count("[Recording] started") > started, timeout=20,
                       what="the recording to start")
            frames, blackened, bare = 0, [], 0
            deadline = time.monotonic() + RECORDING_SECONDS
            while time.monotonic() < deadline:
                pixels = [row[index:index + 3] for row in read_box(desktop.framebuffer_path, box)
                          for index in range(0, len(row), 3)]
                frames += 1
                black = pixels.count(BLACK)
                if black:
                    blackened.append(black)
                # The red pill alone covers about 1,700 pixels.
                if len(pixels) - pixels.count(WHITE) < 1500:
                    bare += 1
                time.sleep(0.05)
            button.press_shortcut()
            button.wait_for_button("Start recording", timeout=60)
            print(f"round {round_number + 1}: {frames} frames, {len(blackened)} with black pixels {blackened[:10]}, "
                  f"{bare} without the look")
            self.assertGreater(frames, 10 * RECORDING_SECONDS)
            self.assertEqual(blackened, [], "frames with pure black pixels (their counts)")
            self.assertEqual(bare, 0, "frames without the recording look")
        self.assertNotIn("the web process of window record-button ended", desktop.read_log())
        self.assertEqual(button.log_count("[Recording] started"), 2)

    def test_a_click_on_the_button_leaves_the_focus_and_the_paste_in_the_text_window(self):
        with Desktop(pulse=True, window_manager=True) as desktop:
            button = FloatingButton(desktop, self, text="Dictated by two clicks.", delay=0.5)
            self.assertEqual(desktop.active_window(), button.target_window)
            mark = len(button.target.lines)
            button.click("Start recording")
            button.wait_for_button("Stop recording", timeout=10)
            self.assertEqual(desktop.active_window(), button.target_window, "the click took the focus")
            desktop.wait_for_log("[Recording] started", timeout=15)
            time.sleep(1.5)
            button.click("Stop recording")
            button.target.wait_line(lambda line: line == "text Dictated by two clicks.", start=mark, timeout=60)
            self.assertEqual(desktop.active_window(), button.target_window)
            # The page logs the outcome once the paste has returned, which may be after the
            # text window has the text.
            log = desktop.wait_for_log("[Recording] paste outcome: pasted")
            self.assertNotIn("paste-target-is-tovi", log)

    def test_the_button_sits_on_the_primary_monitor_when_it_is_not_at_the_origin(self):
        monitors = [Monitor("left", 1920, 1080, 0, 0),
                    Monitor("right", 1280, 1024, 1920, 0, primary=True, output="screen")]
        with Desktop(screen="3840x1080x24", monitors=monitors, window_manager=True) as desktop:
            app = desktop.start_app()
            app.switch_to_main()
            app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
            self.assertEqual(app.invoke("show_record_button_window"), {"ok": None})
            window = wait_until(lambda: desktop.window_by_role("record-button"), what="the button's window")
            # Centred on the 1280-wide primary monitor, 80 above its bottom edge:
            # x = 1920 + (1280 - 100) / 2, y = 1024 - 100 - 80.
            try:
                wait_until(lambda: desktop.window_geometry(window) == (2510, 844, 100, 100), timeout=10)
            except AssertionError:
                self.fail(f"the button is at {desktop.window_geometry(window)}, not at (2510, 844)")


if __name__ == "__main__":
    unittest.main(verbosity=2)

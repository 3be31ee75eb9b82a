"""The framework's window services that the interface relies on: dragging the floating button
by its drag region, and each page hearing its own window's focus changes."""

import re
import subprocess
import time
import unittest

from harness import Desktop


def x_window_with_role(desktop, role):
    for window_id, _ in desktop.x_windows():
        if f'WM_WINDOW_ROLE(STRING) = "{role}"' in desktop.xprop(window_id, "WM_WINDOW_ROLE"):
            return window_id
    return None


def window_origin(desktop, window_id):
    info = subprocess.run(["xwininfo", "-display", desktop.display, "-id", window_id],
                          capture_output=True, text=True).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return x, y


def xdotool(desktop, *args):
    subprocess.run(["xdotool", *args], check=True, env={**desktop.env, "DISPLAY": desktop.display})


class WindowServices(unittest.TestCase):
    def test_a_press_on_the_drag_region_moves_the_floating_button(self):
        # The transparent area around the button is part of its window where a compositing
        # manager shows it as transparent; without one the window is cut to the button.
        with Desktop(compositor=True) as desktop:
            app = desktop.start_app()
            desktop.wait_for_log("[startup] Tovi")
            app.switch_to_main()
            self.assertEqual(app.invoke("show_record_button_window"), {"ok": None})
            deadline = time.monotonic() + 10
            button = None
            while button is None and time.monotonic() < deadline:
                button = x_window_with_role(desktop, "record-button")
                time.sleep(0.1)
            self.assertIsNotNone(button)
            while "IsViewable" not in subprocess.run(["xwininfo", "-display", desktop.display, "-id", button],
                                                     capture_output=True, text=True).stdout:
                self.assertLess(time.monotonic(), deadline, "the floating button was never mapped")
                time.sleep(0.1)
            app.switch_to_record_button()
            app.wait_for("return !!document.querySelector('[data-tovi-drag-region]')")
            # A point of the region that is not the button itself: the region's own corner.
            corner = app.execute_script(
                "const r = document.querySelector('[data-tovi-drag-region]').getBoundingClientRect();"
                "return [Math.floor(r.left) + 2, Math.floor(r.top) + 2]")
            # Let the page settle in its newly mapped window before the hand comes down.
            app.wait_for("return document.readyState === 'complete'")
            time.sleep(1.5)
            start = window_origin(desktop, button)
            press = (start[0] + corner[0], start[1] + corner[1])
            xdotool(desktop, "mousemove", str(press[0]), str(press[1]), "mousedown", "1")
            # The press reaches the window move through the page; a hand then moves on.
            time.sleep(0.3)
            for step in range(1, 11):
                xdotool(desktop, "mousemove", str(press[0] - 30 * step), str(press[1] - 20 * step))
                time.sleep(0.03)
            xdotool(desktop, "mouseup", "1")
            deadline = time.monotonic() + 5
            moved = start
            while moved == start and time.monotonic() < deadline:
                moved = window_origin(desktop, button)
                time.sleep(0.1)
            self.assertNotEqual(moved, start, "the window did not follow the drag")
            self.assertLess(moved[0], start[0])
            self.assertLess(moved[1], start[1])

    def test_each_page_hears_its_own_windows_focus(self):
        with Desktop() as desktop:
            app = desktop.start_app()
            desktop.wait_for_log("[startup] Tovi")
            app.switch_to_main()
            app.execute_script(
                "window.__focusEvents = [];"
                "window.__TOVI__.event.listen('tovi://focus-changed', e => window.__focusEvents.push(e.payload));")
            main = x_window_with_role(desktop, "main")
            xdotool(desktop, "windowfocus", "--sync", str(int(main, 16)))
            app.wait_for("return window.__focusEvents.includes(true)")


if __name__ == "__main__":
    unittest.main(verbosity=2)

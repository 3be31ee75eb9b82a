"""The framework's window services that the interface relies on: dragging the floating button
by its drag region, and each page hearing its own window's focus changes."""

import re
import subprocess
import time
import unittest

from harness import Desktop, poll, wait_until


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
            button = wait_until(lambda: x_window_with_role(desktop, "record-button"), 10, "the floating button")
            wait_until(lambda: desktop.map_state(button) == "IsViewable", 10, "the floating button to be mapped")
            app.switch_to_record_button()
            app.wait_for("return !!document.querySelector('[data-tovi-drag-region]')")
            # A point of the region that is not the button itself: the region's own corner.
            corner = app.execute_script(
                "const region = document.querySelector('[data-tovi-drag-region]');"
                "window.__presses = 0;"
                "region.addEventListener('mousedown', () => window.__presses++, true);"
                "const r = region.getBoundingClientRect();"
                "return [Math.floor(r.left) + 2, Math.floor(r.top) + 2]")
            origin = {}

            def pressed():
                """A press on the region's corner that the page hears: a page still settling
                in its newly mapped window may miss one, which is let go and tried again."""
                origin["start"] = start = window_origin(desktop, button)
                origin["press"] = press = (start[0] + corner[0], start[1] + corner[1])
                xdotool(desktop, "mousemove", str(press[0]), str(press[1]), "mousedown", "1")
                if poll(lambda: app.execute_script("return window.__presses > 0"), 2):
                    return True
                xdotool(desktop, "mouseup", "1")
                return False

            wait_until(pressed, 30, "the page to hear a press on its drag region", interval=0)
            start, press = origin["start"], origin["press"]
            steps = []

            def follows():
                """The hand moves on, up and to the left, until the window follows it (the
                press reaches the window move through the page, which takes a moment)."""
                steps.append(len(steps) + 1)
                step = min(steps[-1], 100) + (steps[-1] % 2 if steps[-1] > 100 else 0)
                xdotool(desktop, "mousemove", str(press[0] - 3 * step), str(press[1] - 2 * step))
                return window_origin(desktop, button) != start

            wait_until(follows, 10, "the window to follow the drag", interval=0.03)
            for step in range(1, 11):
                xdotool(desktop, "mousemove", str(press[0] - 300 - 3 * step), str(press[1] - 200 - 2 * step))
                time.sleep(0.03)
            xdotool(desktop, "mouseup", "1")
            moved = window_origin(desktop, button)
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

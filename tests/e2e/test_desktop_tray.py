"""The tray icon for real: a StatusNotifierItem on the session bus, seen by a watcher that
the test runs, driven the way a panel drives it (properties, Activate, the dbusmenu)."""

import math
import re
import struct
import subprocess
import unittest

from harness import Desktop, wait_until
from desktop_support import (click_menu_item, icon_pixmaps, menu_item_id, registered_service, start_watcher, switch_to_main,
                             tooltip_title, gdbus)


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def disc_argb(red, green, blue):
    """The 22x22 state disc as the tray sends it: ARGB, one byte each, rows top to bottom."""
    data = bytearray()
    for row in range(22):
        for column in range(22):
            distance = f32(math.sqrt((column - 11) ** 2 + (row - 11) ** 2))
            if distance <= 8.0:
                data += bytes([255, red, green, blue])
            elif distance <= 9.0:
                alpha = int(min(255.0, max(0.0, f32(f32(9.0 - distance) * 255.0))))
                data += bytes([alpha, red, green, blue])
            else:
                data += bytes(4)
    return bytes(data)


def wm_state(desktop, window_id):
    """The window manager's record of a window: "Normal", "Iconic", or None (withdrawn)."""
    found = re.search(r"window state: (\w+)", desktop.xprop(window_id, "WM_STATE"))
    return found.group(1) if found else None


def window_viewable(desktop, title):
    for window_id, name in desktop.x_windows():
        if name == title and desktop.map_state(window_id) == "IsViewable":
            return window_id
    return None


class TrayTest(unittest.TestCase):
    def test_state_icons_tooltips_and_activate(self):
        with Desktop() as desktop:
            watcher = start_watcher(desktop)
            app = desktop.start_app()
            service = registered_service(watcher)

            self.assertEqual(tooltip_title(desktop, service), "Tovi")
            (original,) = icon_pixmaps(desktop, service)
            self.assertNotEqual(original[:2], (22, 22))
            self.assertEqual(len(original[2]), original[0] * original[1] * 4)

            switch_to_main(app)
            self.assertEqual(app.invoke("update_tray_icon", {"recordingState": "recording"}), {"ok": None})
            self.assertEqual(tooltip_title(desktop, service), "Tovi - Recording...")
            self.assertEqual(icon_pixmaps(desktop, service), [(22, 22, disc_argb(239, 68, 68))])

            self.assertEqual(app.invoke("update_tray_icon", {"recordingState": "transcribing"}), {"ok": None})
            self.assertEqual(tooltip_title(desktop, service), "Tovi - Transcribing...")
            self.assertEqual(icon_pixmaps(desktop, service), [(22, 22, disc_argb(234, 179, 8))])

            self.assertEqual(app.invoke("update_tray_icon", {"recordingState": "idle"}), {"ok": None})
            self.assertEqual(tooltip_title(desktop, service), "Tovi")
            self.assertEqual(icon_pixmaps(desktop, service), [original])

            self.assertEqual(app.invoke("update_tray_icon", {"recordingState": "Recording"}), {"ok": None})
            self.assertEqual(tooltip_title(desktop, service), "Tovi")

            # A left click (Activate) brings the main window back after it was hidden.
            main_window = wait_until(lambda: window_viewable(desktop, "Tovi"), what="main window viewable")
            subprocess.run(["xdotool", "windowunmap", "--sync", main_window], env=desktop.env, check=True)
            self.assertIsNone(window_viewable(desktop, "Tovi"))
            gdbus(desktop, "--dest", service, "--object-path", "/StatusNotifierItem", "--method",
                  "org.kde.StatusNotifierItem.Activate", "10", "10")
            wait_until(lambda: window_viewable(desktop, "Tovi"), what="main window shown again by Activate")

            # Show in the menu does the same.
            subprocess.run(["xdotool", "windowunmap", "--sync", main_window], env=desktop.env, check=True)
            click_menu_item(desktop, service, menu_item_id(desktop, service, "Show"))
            wait_until(lambda: window_viewable(desktop, "Tovi"), what="main window shown again by Show")

    def test_show_leaves_a_minimized_main_window_minimized(self):
        with Desktop(window_manager=True) as desktop:
            watcher = start_watcher(desktop)
            app = desktop.start_app()
            service = registered_service(watcher)
            switch_to_main(app)
            main_window = wait_until(lambda: desktop.window_by_role("main"), what="the main window")
            wait_until(lambda: wm_state(desktop, main_window) == "Normal", what="the main window shown")
            activate = lambda: gdbus(desktop, "--dest", service, "--object-path", "/StatusNotifierItem",  # noqa: E731
                                     "--method", "org.kde.StatusNotifierItem.Activate", "10", "10")
            show = lambda: click_menu_item(desktop, service, menu_item_id(desktop, service, "Show"))  # noqa: E731

            # Minimized before anything asked to show it, it stays minimized too.
            subprocess.run(["xdotool", "windowminimize", "--sync", str(main_window)], env=desktop.env, check=True)
            show()
            self.assertEqual(app.invoke("plugin:window|is_minimized"), {"ok": True})
            desktop.sync_window_manager()
            self.assertEqual(wm_state(desktop, main_window), "Iconic")
            self.assertEqual(app.invoke("focus_main_window"), {"ok": None})
            wait_until(lambda: wm_state(desktop, main_window) == "Normal", what="the main window restored")

            # A hidden window is shown by either, and takes the focus.
            for ask in (activate, show):
                subprocess.run(["xdotool", "windowunmap", "--sync", str(main_window)], env=desktop.env, check=True)
                wait_until(lambda: wm_state(desktop, main_window) != "Normal", what="the main window hidden")
                ask()
                wait_until(lambda: wm_state(desktop, main_window) == "Normal", what="the main window shown again")
                wait_until(lambda: desktop.active_window() == main_window, what="the main window focused")

            # A minimized one stays minimized.
            subprocess.run(["xdotool", "windowminimize", "--sync", str(main_window)], env=desktop.env, check=True)
            self.assertEqual(wm_state(desktop, main_window), "Iconic")
            for ask in (activate, show):
                ask()
                # The request is carried out on the program's main thread; a window query
                # answered after it shows that it is done.
                self.assertEqual(app.invoke("plugin:window|is_minimized"), {"ok": True})
                # What the program asked of the window manager meanwhile is done by then too.
                desktop.sync_window_manager()
                self.assertEqual(wm_state(desktop, main_window), "Iconic")
                self.assertIn("_NET_WM_STATE_HIDDEN", desktop.xprop(main_window, "_NET_WM_STATE"))

            # focus_main_window does restore it.
            self.assertEqual(app.invoke("focus_main_window"), {"ok": None})
            wait_until(lambda: wm_state(desktop, main_window) == "Normal", what="the main window restored")
            wait_until(lambda: desktop.active_window() == main_window, what="the restored window focused")

    def test_quit_in_the_menu_ends_the_program_with_code_0(self):
        with Desktop() as desktop:
            watcher = start_watcher(desktop)
            program = desktop.run_direct()
            service = registered_service(watcher)
            layout_ids = [menu_item_id(desktop, service, label) for label in ("Show", "Quit")]
            self.assertEqual(len(set(layout_ids)), 2)
            click_menu_item(desktop, service, layout_ids[1], check=False)
            self.assertEqual(program.wait(timeout=15), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)

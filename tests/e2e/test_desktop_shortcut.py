"""The global shortcut for real: XTEST key presses on the Xvfb display reach the page's
handler once as "Pressed" and once as "Released"; a combination that another X client has
grabbed cannot be registered."""

import subprocess
import unittest

from harness import Desktop
from harness.xlib import keycode, x11
from desktop_support import switch_to_main, take_over_shortcuts

REGISTER = """
const done = arguments[arguments.length - 1];
const api = window.__TOVI__;
const transform = api.transformCallback || api.core.transformCallback;
window.__shortcutEvents = window.__shortcutEvents || [];
const handler = transform((event) => window.__shortcutEvents.push(event));
api.core.invoke("plugin:global-shortcut|register", { shortcuts: [arguments[0]], handler })
    .then(() => done({ ok: null }), (error) => done({ error: String(error && error.message || error) }));
"""

EVENTS = "return window.__shortcutEvents || [];"
# A second shortcut pressed after the keys under test; its events mark where theirs end.
MARKER = "Ctrl+Alt+J"


class OtherClient:
    """A second X client that holds a passive grab, the way another application would."""

    def __init__(self, display, keysym_name, modifiers):
        self.xlib = x11()
        self.display = self.xlib.XOpenDisplay(display.encode())
        if not self.display:
            raise AssertionError("the second client could not open the display")
        root = self.xlib.XDefaultRootWindow(self.display)
        self.xlib.XGrabKey(self.display, keycode(self.display, keysym_name), modifiers, root, 0, 1, 1)
        self.xlib.XSync(self.display, 0)

    def close(self):
        self.xlib.XCloseDisplay(self.display)


class ShortcutTest(unittest.TestCase):
    def test_pressed_and_released_reach_the_page_until_unregistered(self):
        with Desktop() as desktop:
            app = desktop.start_app()
            switch_to_main(app)
            take_over_shortcuts(app)

            self.assertEqual(app.execute_async_script(REGISTER, "Alt+M"), {"ok": None})
            self.assertEqual(app.invoke("plugin:global-shortcut|is_registered", {"shortcut": "alt+m"}), {"ok": True})
            # The events of one key reach the page in the order of the keys, so the marker's
            # release comes after every event of the keys pressed before it.
            self.assertEqual(app.execute_async_script(REGISTER, MARKER), {"ok": None})

            def shortcut_events(*keys):
                """The Alt+M events that `keys`, typed one after another, give the page."""
                seen = len(app.execute_script(EVENTS))
                for key in keys:
                    subprocess.run(["xdotool", *key.split()], env=desktop.env, check=True)
                subprocess.run(["xdotool", "key", MARKER.lower()], env=desktop.env, check=True)
                app.wait_for("return window.__shortcutEvents.some((e, i) => i >= arguments[0] "
                             "&& e.shortcut === arguments[1] && e.state === 'Released')", seen, MARKER)
                return [event for event in app.execute_script(EVENTS)[seen:] if event["shortcut"] != MARKER]

            events = shortcut_events("key alt+m")
            self.assertEqual([event["state"] for event in events], ["Pressed", "Released"])
            self.assertEqual({event["shortcut"] for event in events}, {"Alt+M"})
            self.assertEqual(len({event["id"] for event in events}), 1)

            # Caps Lock on does not stop the shortcut.
            events = shortcut_events("key Caps_Lock alt+m Caps_Lock")
            self.assertEqual([event["state"] for event in events], ["Pressed", "Released"])

            # Held down long enough to repeat: still one press and one release.
            events = shortcut_events("keydown alt+m sleep 1 keyup alt+m")
            self.assertEqual([event["state"] for event in events], ["Pressed", "Released"])

            self.assertEqual(app.invoke("plugin:global-shortcut|unregister_all"), {"ok": None})
            self.assertEqual(app.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Alt+M"}), {"ok": False})
            self.assertEqual(app.execute_async_script(REGISTER, MARKER), {"ok": None})
            self.assertEqual(shortcut_events("key alt+m"), [])

    def test_a_combination_held_by_another_client_fails(self):
        with Desktop() as desktop:
            app = desktop.start_app()
            switch_to_main(app)
            take_over_shortcuts(app)
            control, mod1 = 1 << 2, 1 << 3
            other = OtherClient(desktop.display, "k", control | mod1)
            try:
                result = app.execute_async_script(REGISTER, "Ctrl+Alt+K")
                self.assertIn("error", result)
                self.assertIn("Ctrl+Alt+K", result["error"])
                self.assertEqual(app.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+Alt+K"}),
                                 {"ok": False})
                # A free combination still registers afterwards.
                self.assertEqual(app.execute_async_script(REGISTER, "Ctrl+Alt+J"), {"ok": None})
            finally:
                other.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)

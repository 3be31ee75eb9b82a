"""The desktop's light or dark choice as the program reads it and tells every page: from the
settings portal (the real xdg-desktop-portal with its GTK back end, whose settings live in a
key file of the test's own), and from GTK's theme, which an XSETTINGS manager (xsettingsd)
changes when no portal answers. The interface in its "system" mode follows both."""

import os
import shutil
import signal
import subprocess
import unittest

from harness import Desktop, wait_until
from harness.xlib import selection_owner

PORTAL = "/usr/libexec/xdg-desktop-portal"
PORTAL_ARGS = ["-d", "org.freedesktop.portal.Desktop", "-o", "/org/freedesktop/portal/desktop"]

LISTEN = """
window.__themeEvents = [];
return window.__TOVI__.event.listen('tovi://theme-changed', e => window.__themeEvents.push(e.payload))
  .then(() => true);
"""


class SystemTheme(unittest.TestCase):
    def start_listening(self, app):
        """Both pages listen; returns the window handles in the order main, record button."""
        handles = []
        for switch in (app.switch_to_main, app.switch_to_record_button):
            switch(timeout=20)
            app.wait_for("return !!(window.__TOVI__ && window.__TOVI__.event)", timeout=20)
            app.execute_async_script(f"const done = arguments[0]; (function() {{ {LISTEN} }})().then(done)")
            handles.append(app.current_window_handle())
        return handles

    def events(self, app, handle):
        app.switch_to_window(handle)
        return app.execute_script("return window.__themeEvents")

    def wait_events(self, app, handles, expected):
        for handle in handles:
            wait_until(lambda: self.events(app, handle) == expected, what=f"theme events {expected}")

    def page_look(self, app, handle):
        app.switch_to_window(handle)
        return app.execute_script(
            "const root = document.documentElement;"
            "return [root.classList.contains('dark'), root.getAttribute('data-theme')]")

    def test_the_settings_portal_decides_and_its_changes_reach_every_page(self):
        if not os.access(PORTAL, os.X_OK) or not shutil.which("gsettings"):
            self.skipTest("xdg-desktop-portal is not installed")
        env = {"GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME"}
        with Desktop(extra_env=env) as desktop:
            desktop._spawn("xdg-desktop-portal", [PORTAL, "-r"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            def scheme():
                done = subprocess.run(["gdbus", "call", "--session", *PORTAL_ARGS, "-m",
                                       "org.freedesktop.portal.Settings.Read", "org.freedesktop.appearance",
                                       "color-scheme"], env=desktop.env, capture_output=True, text=True)
                return done.stdout.strip() if done.returncode == 0 else None

            self.assertEqual(wait_until(scheme, 20, "the portal"), "(<<uint32 0>>,)")

            def set_scheme(value):
                subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme", value],
                               env=desktop.env, check=True)

            set_scheme("prefer-dark")
            wait_until(lambda: scheme() == "(<<uint32 1>>,)", what="the portal to say dark")

            # Started in a dark desktop: the window says so and the page draws dark.
            app = desktop.start_app()
            main, button = self.start_listening(app)
            app.switch_to_window(main)
            self.assertEqual(app.invoke("plugin:window|theme"), {"ok": "dark"})
            wait_until(lambda: self.page_look(app, main) == [True, "dark"], what="the dark page")

            set_scheme("prefer-light")
            self.wait_events(app, [main, button], ["light"])
            wait_until(lambda: self.page_look(app, main) == [False, "light"], what="the light page")
            app.switch_to_window(main)
            self.assertEqual(app.invoke("plugin:window|theme"), {"ok": "light"})

            set_scheme("prefer-dark")
            self.wait_events(app, [main, button], ["light", "dark"])
            wait_until(lambda: self.page_look(app, button) == [True, "dark"], what="the dark button page")

            # "No preference" hands the choice to GTK's light Adwaita theme.
            set_scheme("default")
            self.wait_events(app, [main, button], ["light", "dark", "light"])

    def test_without_a_portal_the_gtk_theme_decides(self):
        if not shutil.which("xsettingsd"):
            self.skipTest("xsettingsd is not installed")
        with Desktop() as desktop:
            config = os.path.join(desktop.root, "xsettingsd.conf")
            with open(config, "w") as handle:
                handle.write('Net/ThemeName "Adwaita"\n')
            manager = desktop._spawn("xsettingsd", ["xsettingsd", "-c", config],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # GTK reads the settings of the client that owns the screen's settings selection.
            wait_until(lambda: manager.poll() is None and selection_owner(desktop.display, "_XSETTINGS_S0"), 10,
                       "xsettingsd to serve the settings")
            app = desktop.start_app()
            main, button = self.start_listening(app)
            app.switch_to_window(main)
            self.assertEqual(app.invoke("plugin:window|theme"), {"ok": "light"})

            with open(config, "w") as handle:
                handle.write('Net/ThemeName "Adwaita-dark"\n')
            manager.send_signal(signal.SIGHUP)
            self.wait_events(app, [main, button], ["dark"])
            app.switch_to_window(main)
            self.assertEqual(app.invoke("plugin:window|theme"), {"ok": "dark"})
            wait_until(lambda: self.page_look(app, main) == [True, "dark"], what="the dark page")


if __name__ == "__main__":
    unittest.main(verbosity=2)

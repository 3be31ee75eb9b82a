"""The main window's views in the real program: the first run leads from the permissions
page to the history, the views act on the desktop (clipboard, global shortcut, the floating
button's window) and every view draws in each theme at the window's default and smallest
sizes, measured: nothing leaves its card or the window, no two texts overlap and the history
list stays within reach. A picture of each view in each theme at each size is kept under the
build folder (screenshots/views) for a person to look at."""

import json
import os
import subprocess
import time
import unittest

from harness import Desktop, build_dir, poll, read_if_present
from harness.screenshot import parse_xwd, pixel
from test_desktop_shortcut import OtherClient

APP_DATA = "com.orvane.tovi"

THEMES = ("light", "dark", "vampire")

# Route, link that leads there, and a text the view shows once drawn.
VIEWS = (
    ("/history", 'a[href="/history"]', "Your recent transcriptions"),
    ("/settings/application", 'a[href="/settings/application"]', "Manage your application settings and usage"),
    ("/settings/appearance", 'a[href="/settings/appearance"]', "Customize how Tovi looks"),
    ("/settings/keyboard", 'a[href="/settings/keyboard"]', "Customize keyboard shortcuts"),
    ("/settings/permissions", 'a[href="/settings/permissions"]', "Here's exactly what each permission is for."),
    ("/settings/about", 'a[href="/settings/about"]', "Information about Tovi"),
)

# The window's default size and its smallest.
SIZES = ((900, 600), (550, 420))

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "layout_check.js"), encoding="utf-8") as handle:
    LAYOUT_CHECK = handle.read()
with open(os.path.join(HERE, "reach_check.js"), encoding="utf-8") as handle:
    REACH_CHECK = handle.read()

# Scrolls every area of the page that scrolls to its end; answers whether one did.
SCROLL_TO_END = """
    let moved = false;
    for (const area of document.querySelectorAll('*')) {
        if (area.scrollHeight <= area.clientHeight || !/auto|scroll/.test(getComputedStyle(area).overflowY)) continue;
        area.scrollTop = area.scrollHeight;
        moved = true;
    }
    return moved;
"""

SEARCH_INPUT = 'input[placeholder="Search transcriptions..."]'
FIRST_ENTRY = "[data-testid=history-entry]"

SAMPLES = (
    ("Remind me to call the dentist tomorrow morning at nine.", 4.2, 0.25),
    ("The quarterly report needs another pass before Friday.", 12.7, 2.0),
    ("Buy milk, eggs and bread on the way home.", None, None),
)


def screenshot_dir():
    folder = os.environ.get("TOVI_SCREENSHOT_DIR") or os.path.join(build_dir(), "screenshots", "views")
    os.makedirs(folder, exist_ok=True)
    return folder


def page_text(app):
    return app.execute_script("return document.body.innerText")


def path_of(app):
    return app.execute_script("return location.pathname")


def click_text(app, selector, text):
    """Clicks the first element matching `selector` whose text is `text`."""
    found = app.execute_script(
        """
        const [selector, text] = arguments;
        const element = [...document.querySelectorAll(selector)].find(e => e.textContent.trim() === text);
        if (!element) return false;
        element.click();
        return true;
        """,
        selector,
        text,
    )
    if not found:
        raise AssertionError(f"no {selector} reading {text!r} in:\n{page_text(app)}")


def luminance(rgb):
    """Relative luminance of an sRGB colour, as contrast ratios are computed from it."""
    def linear(channel):
        value = channel / 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(channel) for channel in rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def click_link(app, selector):
    """Clicks the link matching `selector` once the current view has drawn it."""
    app.wait_for("return document.querySelector(arguments[0]) !== null", selector)
    app.click(app.find(selector))


class ViewsTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(pulse=False).__enter__()
        self.addCleanup(self.desktop.close)
        self.app = self.desktop.start_app()
        self.app.switch_to_main(timeout=20)
        self.app.wait_for("return document.querySelector('main, [role=main]') !== null", timeout=30)

    def wait_text(self, text, timeout=15):
        try:
            self.app.wait_for("return document.body.innerText.includes(arguments[0])", text, timeout=timeout)
        except TimeoutError:
            self.fail(f"the page never showed {text!r}; it shows:\n{page_text(self.app)}")

    def press_new_combination(self, modifiers):
        """Opens the keyboard page, starts capturing over Alt+M and presses K with the
        modifiers given as KeyboardEvent fields ("ctrlKey: true, ...")."""
        app = self.app
        click_link(app, 'a[href="/settings"]')
        click_link(app, 'a[href="/settings/keyboard"]')
        self.wait_text("Customize keyboard shortcuts")
        click_text(app, "button", "Alt+M")
        self.wait_text("Press keys...")
        app.execute_script(
            "document.body.dispatchEvent(new KeyboardEvent('keydown',"
            f" {{code: 'KeyK', {modifiers}, bubbles: true, cancelable: true}}))"
        )

    def finish_first_run(self):
        app = self.app
        self.wait_text("Welcome to Tovi")
        self.assertEqual(path_of(app), "/settings/permissions")
        # On this desktop the microphone needs no grant, so the button opens once checked.
        app.wait_for(
            """return [...document.querySelectorAll('button')]
                 .some(b => b.textContent.trim() === 'Start using Tovi' && !b.disabled)""",
            timeout=15,
        )
        self.assertIn("Granted", page_text(app))
        app.screenshot(os.path.join(screenshot_dir(), "first-run.png"))
        click_text(app, "button", "Start using Tovi")
        app.wait_for("return location.pathname === '/history'", timeout=15)
        self.wait_text("Your recent transcriptions")
        self.assertEqual(app.execute_script("return localStorage.getItem('hasCompletedOnboarding')"), "true")

    def seed_history(self):
        """Stores a few transcriptions so the history has rows to draw; False when the
        history cannot store them (the pictures then show the empty history)."""
        now_ms = int(time.time() * 1000)
        for index, (text, audio, took) in enumerate(SAMPLES):
            record = {"id": f"view-{index}", "text": text, "created_at": now_ms - index * 3_600_000, "is_favorite": False}
            if audio is not None:
                record["audio_duration"] = audio
            if took is not None:
                record["transcription_duration"] = took
            answer = self.app.invoke("add_transcription", {"transcription": record})
            if "error" in answer:
                print(f"history not seeded: {answer['error']}")
                return False
        return True

    def show_seeded_history(self):
        """Seeds the history and waits until the open history view shows every sample."""
        self.assertTrue(self.seed_history(), "the history could not store transcriptions")
        self.app.execute_script("window.__TOVI__.event.emit('transcription-added', {id: 'view-0', text: ''})")
        for text, _, _ in SAMPLES:
            self.wait_text(text)

    def test_first_run_leads_to_the_history(self):
        self.finish_first_run()
        self.wait_text("Try your first dictation")
        self.assertIn("Press Alt+M in any app to start dictating", page_text(self.app))
        # The page reloaded on the history, and the permissions page is now the ordinary one.
        click_link(self.app, 'a[href="/settings"]')
        click_link(self.app, 'a[href="/settings/permissions"]')
        self.wait_text("Here's exactly what each permission is for.")
        self.assertNotIn("Start using Tovi", page_text(self.app))

    def test_history_searches_and_deletes_through_the_back_end(self):
        self.finish_first_run()
        app = self.app
        self.show_seeded_history()

        # The back end's filter and the mark both ignore letter case.
        app.send_keys(app.find('input[placeholder="Search transcriptions..."]'), "DENTIST")
        app.wait_for("return document.querySelectorAll('[data-testid=history-entry]').length === 1")
        self.assertEqual(app.execute_script("return document.querySelector('mark').textContent"), "dentist")
        app.execute_script(
            """const input = document.querySelector('input[placeholder="Search transcriptions..."]');
               Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
               input.dispatchEvent(new Event('input', {bubbles: true}));"""
        )
        app.wait_for("return document.querySelectorAll('[data-testid=history-entry]').length === 3")

        # Two clicks delete: the first arms, the second removes the row and the stored entry.
        click_link(app, '[aria-label="Delete transcription"]')
        app.wait_for("return document.querySelector('[aria-label=\"Confirm delete\"]') !== null")
        self.assertEqual(app.invoke("get_transcription_count"), {"ok": 3})
        click_link(app, '[aria-label="Confirm delete"]')
        app.wait_for("return document.querySelectorAll('[data-testid=history-entry]').length === 2")
        self.assertEqual(app.invoke("get_transcription_count"), {"ok": 2})
        self.assertNotIn(SAMPLES[0][0], page_text(app))
        # The statistics follow the deletion event.
        app.wait_for(
            "return [...document.querySelectorAll('p')].some(p => p.textContent === 'Total Transcriptions'"
            " && p.nextElementSibling && p.nextElementSibling.textContent === '2')"
        )

    def test_settings_pages_save_through_the_back_end(self):
        self.finish_first_run()
        app = self.app

        # The keyboard page registers the new combination, then saves it.
        self.press_new_combination("ctrlKey: true, shiftKey: true")
        self.wait_text("Recording shortcut set to Ctrl+Shift+K.")
        self.assertEqual(app.invoke("get_keybinds")["ok"]["micRecord"], "Ctrl+Shift+K")

        # The sounds switch writes the settings file; the page shows what was saved.
        click_link(app, 'a[href="/settings/application"]')
        self.wait_text("Enable sounds")
        self.assertEqual(app.invoke("get_settings")["ok"]["allowSounds"], True)
        click_link(app, "#allow-sounds")
        app.wait_for("return document.querySelector('#allow-sounds').getAttribute('aria-checked') === 'false'")
        self.assertEqual(app.invoke("get_settings")["ok"]["allowSounds"], False)

    def app_file(self, name):
        return os.path.join(self.desktop.data_home, APP_DATA, name)

    def clipboard(self):
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.desktop.env,
                              capture_output=True, text=True, timeout=10)
        return done.stdout if done.returncode == 0 else None

    def record_button_map_state(self):
        """The X map state ("IsViewable", "IsUnMapped", ...) of the floating button's window;
        "absent" before the window was first shown (it is created then)."""
        for window_id, _ in self.desktop.x_windows():
            if 'WM_WINDOW_ROLE(STRING) = "record-button"' in self.desktop.xprop(window_id, "WM_WINDOW_ROLE"):
                return self.desktop.map_state(window_id)
        return "absent"

    def test_copy_puts_the_entry_on_the_clipboard(self):
        self.finish_first_run()
        app = self.app
        self.show_seeded_history()
        self.assertIn(self.clipboard(), (None, ""))

        # The second row's button: the copied text is that row's, not the first one's.
        rows = "document.querySelectorAll('[data-testid=history-entry]')"
        self.assertEqual(app.execute_script(f"return {rows}[1].querySelector('p').textContent"), SAMPLES[1][0])
        app.execute_script(f"{rows}[1].setAttribute('data-copy-target', '')")
        app.click(app.find('[data-copy-target] [aria-label="Copy transcription"]'))
        copied = poll(lambda: self.clipboard() == SAMPLES[1][0] and SAMPLES[1][0])
        self.assertEqual(copied, SAMPLES[1][0], f"the clipboard holds {self.clipboard()!r}")
        # Nothing is shown for a copy.
        self.assertNotIn("Copied", page_text(app))

    def test_a_combination_held_by_another_client_keeps_the_old_shortcut(self):
        self.finish_first_run()
        app = self.app
        registered = lambda accelerator: app.invoke(  # noqa: E731
            "plugin:global-shortcut|is_registered", {"shortcut": accelerator})
        self.assertTrue(poll(lambda: registered("Alt+M") == {"ok": True}), "Alt+M was never registered")
        keybinds = self.app_file("keybinds.json")
        before = read_if_present(keybinds, binary=True)

        control, mod1 = 1 << 2, 1 << 3
        other = OtherClient(self.desktop.display, "k", control | mod1)
        self.addCleanup(other.close)

        self.press_new_combination("ctrlKey: true, altKey: true")
        self.wait_text("Ctrl+Alt+K is already used by another app. Try a different combination.")

        # The page shows the old shortcut again, and nothing about it changed behind it.
        self.assertTrue(
            app.execute_script("return [...document.querySelectorAll('button')].some(b => b.textContent === 'Alt+M')"))
        self.assertTrue(poll(lambda: registered("Alt+M") == {"ok": True}), "Alt+M is no longer registered")
        self.assertEqual(registered("Ctrl+Alt+K"), {"ok": False})
        self.assertEqual(app.invoke("get_keybinds")["ok"]["micRecord"], "Alt+M")
        self.assertEqual(read_if_present(keybinds, binary=True), before)

    def test_floating_button_switch_shows_and_hides_the_window(self):
        self.finish_first_run()
        app = self.app
        settings_file = self.app_file("settings.json")
        saved = lambda: json.loads(read_if_present(settings_file, binary=True) or b"{}").get("showRecordButton")  # noqa: E731
        self.assertIn(self.record_button_map_state(), ("absent", "IsUnMapped"))

        click_link(app, 'a[href="/settings"]')
        click_link(app, 'a[href="/settings/application"]')
        self.wait_text("Show floating record button")
        switch = "document.querySelector('#show-record-button').getAttribute('aria-checked')"
        self.assertEqual(app.execute_script(f"return {switch}"), "false")

        for checked, state in ((True, "IsViewable"), (False, "IsUnMapped")):
            click_link(app, "#show-record-button")
            app.wait_for(f"return {switch} === arguments[0]", json.dumps(checked))
            self.assertEqual(poll(lambda: self.record_button_map_state() == state and state), state,
                             f"the floating button's window is {self.record_button_map_state()}")
            self.assertEqual(saved(), checked)
            self.assertEqual(app.invoke("get_settings")["ok"]["showRecordButton"], checked)

    def resize(self, width, height):
        self.app.set_window_size(width, height)
        self.app.wait_for("return innerWidth === arguments[0] && innerHeight === arguments[1]", width, height)

    def assert_layout_holds(self, what):
        """Measures the page; a broken view is reported and the others are still measured."""
        problems = self.app.execute_script(LAYOUT_CHECK)
        with self.subTest(what):
            self.assertEqual(problems, [], f"{what}: the layout breaks:\n" + "\n".join(problems))

    def assert_reachable(self, selector, what):
        """Scrolls to the element as a user would and checks that all of it then shows."""
        reach = self.app.execute_script(REACH_CHECK, selector)
        self.assertIsNotNone(reach, f"{what}: nothing matches {selector}")
        self.assertGreater(reach["height"], 0, f"{what}: {selector} has no height")
        self.assertGreaterEqual(reach["shown"], reach["height"] - 1,
                                f"{what}: only {reach['shown']} of {reach['height']} px of {selector} can be brought into view")

    def open_view(self, route, link, marker):
        if route != "/history":
            click_link(self.app, 'a[href="/settings"]')
        click_link(self.app, link)
        self.app.wait_for("return location.pathname === arguments[0]", route)
        self.wait_text(marker)

    def main_window_pixels(self):
        """(width, height, rows) of the main window's own pixels, from the X server."""
        for window_id, _ in self.desktop.x_windows():
            if 'WM_WINDOW_ROLE(STRING) = "main"' in self.desktop.xprop(window_id, "WM_WINDOW_ROLE"):
                dump = subprocess.run(["xwd", "-silent", "-display", self.desktop.display, "-id", window_id],
                                      capture_output=True, check=True, timeout=20).stdout
                return parse_xwd(dump)
        self.fail("the main window is not on the X server")

    def assert_off_switch_visible(self, what, picture):
        """The off switch of the floating button, as drawn on the screen, stands out from its
        card at least as much as a control's outline must (3:1)."""
        app = self.app
        self.assertEqual(app.execute_script(
            "return document.querySelector('#show-record-button').getAttribute('aria-checked')"), "false")
        box = app.execute_script(
            """const s = document.querySelector('#show-record-button');
               s.scrollIntoView({block: 'center'});
               const r = s.getBoundingClientRect();
               return {left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right),
                       bottom: Math.round(r.bottom)};""")
        app.screenshot(picture)  # also waits until the page has drawn what it last changed
        _, _, rows = self.main_window_pixels()
        card = pixel(rows, box["left"] - 8, (box["top"] + box["bottom"]) // 2)
        strongest = max(contrast(pixel(rows, x, y), card)
                        for y in range(box["top"], box["bottom"]) for x in range(box["left"], box["right"]))
        self.assertGreaterEqual(strongest, 3.0, f"{what}: the off switch barely shows on its card {card}")

    def test_every_view_at_both_sizes_in_every_theme(self):
        app = self.app
        folder = screenshot_dir()
        self.wait_text("Welcome to Tovi")
        for width, height in SIZES:
            self.resize(width, height)
            self.assert_layout_holds(f"the first-run page at {width}x{height}")
            app.screenshot(os.path.join(folder, f"first-run-{width}x{height}.png"))
        # The microphone test's answer (this desktop has no sound server, so a failure)
        # makes the smallest page scroll, and the row narrower by the scroll bar.
        click_text(app, "button", "Test Mic")
        app.wait_for("return document.querySelector('[role=status][data-tone=error]') !== null", timeout=30)
        self.assert_layout_holds(f"the first-run page with the microphone test's answer at {width}x{height}")
        app.screenshot(os.path.join(folder, f"first-run-{width}x{height}-tested.png"))
        self.resize(*SIZES[0])
        self.finish_first_run()
        if self.seed_history():
            app.execute_script("window.__TOVI__.event.emit('transcription-added', {id: 'view-0', text: ''})")
            self.wait_text(SAMPLES[0][0])

        for theme in THEMES:
            self.resize(*SIZES[0])
            click_link(app, 'a[href="/settings"]')
            click_link(app, 'a[href="/settings/appearance"]')
            self.wait_text("Customize how Tovi looks")
            click_text(app, "button", theme.capitalize())
            app.wait_for("return document.documentElement.dataset.theme === arguments[0]", theme)
            self.assertEqual(app.execute_script("return localStorage.getItem('tovi-theme')"), theme)
            dark = app.execute_script("return document.documentElement.classList.contains('dark')")
            self.assertEqual(dark, theme != "light")
            background = app.execute_script(
                "return getComputedStyle(document.documentElement).getPropertyValue('--color-background').trim()"
            )
            self.assertEqual(background, {"light": "#ffffff", "dark": "#111827", "vampire": "#0d0d0d"}[theme])

            for width, height in SIZES:
                self.resize(width, height)
                for route, link, marker in VIEWS:
                    self.open_view(route, link, marker)
                    what = f"{route} at {width}x{height} in {theme}"
                    self.assert_layout_holds(what)
                    # The picture shows the view at rest, once its transitions have ended.
                    app.wait_for("return document.getAnimations().every(a => !(a instanceof CSSTransition))")
                    name = f"{theme}-{width}x{height}-{route.strip('/').replace('/', '-')}"
                    app.screenshot(os.path.join(folder, f"{name}.png"))
                    if route == "/history":
                        self.assert_reachable(SEARCH_INPUT, what)
                        self.assert_reachable(FIRST_ENTRY, what)
                        app.screenshot(os.path.join(folder, f"{name}-list.png"))
                    if route == "/settings/application":
                        self.assert_off_switch_visible(what, os.path.join(folder, f"{name}-switches.png"))
                    if app.execute_script(SCROLL_TO_END):
                        app.screenshot(os.path.join(folder, f"{name}-end.png"))

        # The paste notice takes its place above the smallest history too.
        self.resize(*SIZES[1])
        self.open_view(*VIEWS[0])
        app.execute_script("window.__TOVI__.event.emit('paste-outcome', {kind: 'copied', reason: 'paste-blocked'})")
        self.wait_text("Tovi can't paste into apps running as administrator.")
        self.assert_layout_holds("the history with the paste notice at 550x420")
        app.screenshot(os.path.join(folder, "notice-550x420-history.png"))
        self.assert_reachable(FIRST_ENTRY, "the history with the paste notice at 550x420")

    def test_the_history_scrolls_in_one_place(self):
        """Where the window leaves the list room below the page's top, the list scrolls on its
        own and the top stays; in a shorter window the whole page scrolls, the list with it."""
        self.finish_first_run()
        app = self.app
        now_ms = int(time.time() * 1000)
        for index in range(8):
            record = {"id": f"long-{index}", "text": f"Entry number {index} of a longer history.",
                      "created_at": now_ms - index * 60_000, "is_favorite": False}
            self.assertNotIn("error", app.invoke("add_transcription", {"transcription": record}))
        app.execute_script("window.__TOVI__.event.emit('transcription-added', {id: 'long-0', text: ''})")
        app.wait_for(f"return document.querySelectorAll({FIRST_ENTRY!r}).length === 8")
        scrolling = """
            const scrolls = (area) => area.scrollHeight > area.clientHeight
                && /auto|scroll/.test(getComputedStyle(area).overflowY);
            return {page: scrolls(document.querySelector('main')),
                    list: scrolls(document.querySelector('[data-testid=history-entry]').parentElement)};"""
        for (width, height), alone in zip(SIZES + SIZES[:1], (True, False, True)):
            self.resize(width, height)
            expected = {"page": not alone, "list": alone}
            found = poll(lambda: app.execute_script(scrolling) == expected and expected) or app.execute_script(scrolling)
            self.assertEqual(found, expected, f"what scrolls at {width}x{height}")
        # At the default size the title stays in place while the list scrolls.
        self.assert_reachable(f"{FIRST_ENTRY}:last-child", "the last entry at 900x600")
        self.assertEqual(app.execute_script("return document.querySelector('main h1').getBoundingClientRect().top"),
                         app.execute_script("return document.querySelector('main').getBoundingClientRect().top + 16"))

    def test_each_view_opens_at_its_top(self):
        self.finish_first_run()
        app = self.app
        self.show_seeded_history()
        self.resize(*SIZES[1])
        scroll_of = "return document.querySelector(arguments[0]).scrollTop"

        # The history, scrolled down to its list, then the settings.
        self.assert_reachable(FIRST_ENTRY, "the history at 550x420")
        self.assertGreater(app.execute_script(scroll_of, "main"), 0)
        click_link(app, 'a[href="/settings"]')
        self.wait_text("Manage your application settings and usage")
        self.assertEqual(app.execute_script(scroll_of, "main"), 0)

        # Each settings page, opened from another one scrolled to its end.
        for route, link, marker in VIEWS[1:]:
            before = VIEWS[2] if route == VIEWS[1][0] else VIEWS[1]
            self.open_view(*before)
            scrolled = app.execute_script(
                "const area = document.querySelector('[role=main]'); area.scrollTop = area.scrollHeight;"
                " return area.scrollTop")
            self.assertGreater(scrolled, 0, f"{before[0]} does not scroll at 550x420")
            click_link(app, link)
            app.wait_for("return location.pathname === arguments[0]", route)
            self.wait_text(marker)
            self.assertEqual(app.execute_script(scroll_of, "[role=main]"), 0, f"{route} opened scrolled down")
            top = app.execute_script("return document.querySelector('[role=main] h1').getBoundingClientRect().top")
            self.assertGreaterEqual(top, 0, f"{route} opened with its title cut off")


if __name__ == "__main__":
    unittest.main(verbosity=2)

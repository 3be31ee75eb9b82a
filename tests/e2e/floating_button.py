"""The floating record button as a user meets it: the real program with a microphone fed
by the test, a recognizer that answers a known text, a GTK text window to dictate into,
and the button's window found on the X display and clicked with the real pointer."""

import json
import os
import subprocess
import time

from harness import wait_until
from harness.screenshot import drawn_pixels, parse_xwd
from desktop_support import LineProcess, helper_path
from harness.microphone import Microphone, tone
from desktop_support import recognizer_folder

RATE = 16000
BUTTON = 'button[aria-label="{}"]'

# Every key of the settings file, as the program writes it by default.
DEFAULT_SETTINGS = {
    "accentColor": "#6366f1", "allowAnalytics": True, "allowSounds": True, "allowAutoUpdate": True,
    "allowNotifications": True, "notificationType": "system", "showDockIcon": True, "showTrayIcon": True,
    "showRecordButton": False, "startMinimized": False, "quitOnWindowClose": False, "theme": "system",
    "liveTranscriptionEnabled": False,
}


def write_settings(desktop, **changes):
    """Writes the settings file the program reads at start, with `changes` to the defaults."""
    os.makedirs(desktop.data_dir, exist_ok=True)
    with open(os.path.join(desktop.data_dir, "settings.json"), "w") as handle:
        json.dump({**DEFAULT_SETTINGS, **changes}, handle, indent=2)


class FloatingButton:
    """Starts the program on `desktop` and shows the floating button. `text` is what every
    dictation transcribes to, after `delay` seconds; with `target` a text window is started
    (and focused) before the button is shown. The session is left in the record-button
    window."""

    def __init__(self, desktop, testcase, text="Hello from the floating button.", delay=0.0, target=True):
        self.desktop = desktop
        fifo = desktop.add_pipe_source(rate=RATE)
        microphone = Microphone(fifo, background=tone()).start()
        testcase.addCleanup(microphone.stop)
        self.app = desktop.start_app(env={"TOVI_RESOURCE_DIR": recognizer_folder(desktop.root, text, delay)})
        self.app.switch_to_main()
        self.app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        self.target = None
        self.target_window = None
        if target:
            self.target = LineProcess(desktop, "paste_target", [helper_path("paste_target")])
            self.target_window = int(self.target.wait_line(lambda line: line.startswith("ready ")).split()[1])
            wait_until(lambda: desktop.active_window() == self.target_window if desktop.want_window_manager else True,
                       what="the text window to be active")
        self.app.switch_to_record_button()
        self.wait_for_button("Start recording")
        self.show()

    def show(self):
        self.app.switch_to_main()
        assert self.app.invoke("show_record_button_window") == {"ok": None}
        self.app.switch_to_record_button()
        self.window = wait_until(lambda: self.desktop.window_by_role("record-button"), what="the button's window")
        # A user clicks what is drawn: until the page's first paint the window shows nothing
        # and, cut to what it draws where no compositing manager runs, takes no click either.
        wait_until(lambda: self.drawn_pixels() > 0, timeout=20, what="the button drawn in its window")

    def drawn_pixels(self):
        """How many pixels the button's window has drawn: those with alpha in a 32-bit window,
        those not black in one without alpha."""
        dump = self.desktop.window_dump(self.window)
        try:
            return drawn_pixels(dump)
        except ValueError:
            _, _, rows = parse_xwd(dump)
            return sum(1 for row in rows for index in range(0, len(row), 3) if row[index:index + 3] != b"\0\0\0")

    def hide(self):
        self.app.switch_to_main()
        assert self.app.invoke("hide_record_button_window") == {"ok": None}
        self.app.switch_to_record_button()

    def wait_for_button(self, label, timeout=30):
        self.app.wait_for(f"return !!document.querySelector('{BUTTON.format(label)}')", timeout=timeout)

    def click(self, label):
        """A real pointer click on the button with that accessible name, where the page has
        laid it out."""
        left, top = self.app.execute_script(
            "const box = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [box.left + box.width / 2, box.top + box.height / 2];", BUTTON.format(label))
        x, y, _, _ = self.desktop.window_geometry(self.window)
        subprocess.run(["xdotool", "mousemove", "--sync", str(int(x + left)), str(int(y + top)), "click", "1"],
                       env=self.desktop.env, check=True, timeout=20)

    def press_shortcut(self):
        subprocess.run(["xdotool", "key", "alt+m"], env=self.desktop.env, check=True, timeout=20)

    def log_count(self, needle):
        return self.desktop.read_log().count(needle)

    def dictate(self, start, stop, seconds=2.5):
        """One dictation: `start` and `stop` are called to begin and end it. Returns the
        monotonic times of the start request, of the recording's start, of the stop request
        and of the text's arrival in the text window."""
        started_before = self.log_count("[Recording] started")
        mark = len(self.target.lines) if self.target else 0
        times = {"start": time.monotonic()}
        start()
        wait_until(lambda: self.log_count("[Recording] started") > started_before, timeout=20,
                   what="the recording to start", interval=0.02)
        times["recording"] = time.monotonic()
        time.sleep(seconds)
        times["stop"] = time.monotonic()
        stop()
        if self.target:
            self.target.wait_line(lambda line: line.startswith("text "), start=mark, timeout=60)
            times["text"] = time.monotonic()
        self.wait_for_button("Start recording", timeout=60)
        return times

"""The paste for real: Tovi writes the clipboard and sends Ctrl+V through XTEST to a GTK
window with a text field that the test runs; its own windows are refused as targets, and
so are a root program's when Tovi runs as an ordinary user. The V key is found in every
keyboard layout; where none has it, the key borrowed for it is given back even after a kill,
and a paste that answers done has arrived while another client changes the keyboard map."""

import ctypes
import os
import signal
import subprocess
import threading
import unittest

from harness import Desktop, procs, wait_until
from harness.xlib import x11
from desktop_support import AS_NOBODY, LineProcess, helper_path, start_app_as_nobody, switch_to_main

TEXT = "hello from tovi"


def xdotool(desktop, *args):
    subprocess.run(["xdotool", *args], env=desktop.env, check=True, timeout=20)


def start_target(desktop, as_nobody=False):
    """The paste target, focused; returns it with its window id."""
    argv = [*AS_NOBODY, helper_path("paste_target")] if as_nobody else [helper_path("paste_target")]
    target = LineProcess(desktop, "paste_target", argv)
    ready = target.wait_line(lambda line: line.startswith("ready "))
    return target, ready.split()[1]


def key_lines(target, mark):
    return [line for line in target.lines[mark:] if line.startswith("key ")]


def set_layout(desktop, *arguments, group=0):
    subprocess.run(["setxkbmap", "-display", desktop.display, *arguments], check=True, timeout=20)
    library = x11()
    library.XkbLockGroup.restype = ctypes.c_int
    library.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
    display = library.XOpenDisplay(desktop.display.encode())
    try:
        use_core_keyboard = 0x100
        if not library.XkbLockGroup(display, use_core_keyboard, group):
            raise AssertionError(f"could not lock group {group}")
        library.XSync(display, 0)
    finally:
        library.XCloseDisplay(display)


def keys_typing(desktop, letter):
    """The key codes that type `letter` unshifted, as the X server's keyboard map has it."""
    table = subprocess.run(["xmodmap", "-display", desktop.display, "-pke"], capture_output=True, text=True,
                           check=True, timeout=20).stdout
    keys = []
    for line in table.splitlines():
        code, _, symbols = line.partition("=")
        if symbols.split()[:1] == [letter]:
            keys.append(int(code.split()[1]))
    return keys


class PasteTest(unittest.TestCase):
    def test_paste_into_the_focused_field_and_refuse_tovi_itself(self):
        with Desktop() as desktop:
            app = desktop.start_app()
            switch_to_main(app)
            app.wait_for("return window.__TOVI__ !== undefined")

            target = LineProcess(desktop, "paste_target", [helper_path("paste_target")])
            ready = target.wait_line(lambda line: line.startswith("ready "))
            target_window = ready.split()[1]

            self.assertEqual(app.invoke("plugin:clipboard-manager|write_text", {"text": TEXT}), {"ok": None})
            clipboard = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=desktop.env,
                                       capture_output=True, text=True, timeout=10)
            self.assertEqual(clipboard.stdout, TEXT)

            # Nothing held: the four key records and the text in the field.
            mark = len(target.lines)
            self.assertEqual(app.invoke("simulate_paste"), {"ok": None})
            target.wait_line(lambda line: line == f"text {TEXT}", start=mark)
            keys = [line for line in target.lines[mark:] if line.startswith("key ")]
            self.assertEqual(keys, ["key press Control_L", "key press v", "key release v", "key release Control_L"])

            # Left Alt still held from the shortcut: it is let go before Ctrl+V, which then pastes.
            xdotool(desktop, "keydown", "alt")
            mark = len(target.lines)
            self.assertEqual(app.invoke("simulate_paste"), {"ok": None})
            target.wait_line(lambda line: line == f"text {TEXT}{TEXT}", start=mark)
            keys = [line for line in target.lines[mark:] if line.startswith("key ")]
            self.assertEqual(keys, ["key press Alt_L", "key press Control_L", "key release Alt_L", "key press v",
                                    "key release v", "key release Control_L"])

            # Alt let go while the paste waits: no Alt record is sent at all.
            xdotool(desktop, "keydown", "alt")
            releaser = threading.Timer(0.2, xdotool, (desktop, "keyup", "alt"))
            mark = len(target.lines)
            releaser.start()
            self.assertEqual(app.invoke("simulate_paste"), {"ok": None})
            releaser.join()
            target.wait_line(lambda line: line == f"text {TEXT}{TEXT}{TEXT}", start=mark)
            keys = [line for line in target.lines[mark:] if line.startswith("key ")]
            self.assertEqual(keys, ["key press Alt_L", "key release Alt_L", "key press Control_L", "key press v",
                                    "key release v", "key release Control_L"])

            # One of Tovi's own windows has the focus: refused, nothing typed anywhere.
            tovi_windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.app_pid), "--name", "^Tovi$"],
                                          env=desktop.env, capture_output=True, text=True).stdout.split()
            self.assertTrue(tovi_windows, "the main window is found by its process id")
            xdotool(desktop, "windowfocus", "--sync", tovi_windows[0])
            mark = len(target.lines)
            self.assertEqual(app.invoke("simulate_paste"), {"error": "paste-target-is-tovi"})

            # Focus back on the field: pasting works again. What the refused paste had sent
            # would have come before this paste's keys.
            xdotool(desktop, "windowfocus", "--sync", target_window)
            self.assertEqual(app.invoke("simulate_paste"), {"ok": None})
            target.wait_line(lambda line: line == f"text {TEXT * 4}", start=mark)
            self.assertEqual(key_lines(target, mark), ["key press Control_L", "key press v", "key release v",
                                                       "key release Control_L"])
            self.assertEqual([line for line in target.lines[mark:] if line.startswith("text ")], [f"text {TEXT * 4}"])

    def test_an_ordinary_user_pastes_into_its_own_programs_and_not_into_roots(self):
        with Desktop() as desktop:
            app = start_app_as_nobody(desktop)
            switch_to_main(app)
            self.assertEqual(app.invoke("plugin:clipboard-manager|write_text", {"text": TEXT}), {"ok": None})

            # A program of root's has the focus: refused, nothing typed.
            root_target, _ = start_target(desktop)
            self.assertEqual(app.invoke("simulate_paste"), {"error": "paste-blocked"})
            # A key typed now reaches the target after anything the refused paste could have sent.
            xdotool(desktop, "key", "x")
            root_target.wait_line(lambda line: line == "key release x")
            self.assertEqual(key_lines(root_target, 0), ["key press x", "key release x"])

            # A program of the same user, which publishes the id 2 (a root kernel thread
            # here) as a sandboxed one does: the X server knows its real process.
            target, window = start_target(desktop, as_nobody=True)
            subprocess.run(["xprop", "-display", desktop.display, "-id", window, "-f", "_NET_WM_PID", "32c",
                            "-set", "_NET_WM_PID", "2"], check=True, timeout=20)
            self.assertIn("= 2", desktop.xprop(window, "_NET_WM_PID"))
            self.assertEqual(app.invoke("simulate_paste"), {"ok": None})
            target.wait_line(lambda line: line == f"text {TEXT}")

            # Its own windows are still its own.
            tovi_windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.app_pid), "--name",
                                           "^Tovi$"], env=desktop.env, capture_output=True, text=True).stdout.split()
            self.assertTrue(tovi_windows)
            xdotool(desktop, "windowfocus", "--sync", tovi_windows[0])
            self.assertEqual(app.invoke("simulate_paste"), {"error": "paste-target-is-tovi"})

    def test_the_v_key_is_found_in_every_layout(self):
        with Desktop() as desktop:
            app = desktop.start_app()
            switch_to_main(app)
            self.assertEqual(app.invoke("plugin:clipboard-manager|write_text", {"text": TEXT}), {"ok": None})
            target, _ = start_target(desktop)
            # (setxkbmap arguments, group in force, the name the target reads on the V key)
            cases = [
                (["-layout", "us,ru"], 0, "v"),
                (["-layout", "us,ru"], 1, "Cyrillic_em"),
                # No group has Latin letters: a spare key is "v" for the paste.
                (["-layout", "ru"], 0, "v"),
                (["-layout", "us", "-variant", "dvorak"], 0, "v"),
            ]
            for count, (arguments, group, v_name) in enumerate(cases, start=1):
                with self.subTest(layout=" ".join(arguments), group=group):
                    set_layout(desktop, *arguments, group=group)
                    mark = len(target.lines)
                    self.assertEqual(app.invoke("simulate_paste"), {"ok": None})
                    target.wait_line(lambda line: line == f"text {TEXT * count}", start=mark)
                    self.assertEqual(key_lines(target, mark), ["key press Control_L", f"key press {v_name}",
                                                               f"key release {v_name}", "key release Control_L"])


class BorrowedKeyTest(unittest.TestCase):
    """Russian alone has no key for "v": each paste binds a spare key to it for a moment."""

    def test_a_key_borrowed_by_a_killed_paste_is_given_back_at_the_next_start(self):
        with Desktop() as desktop:
            app = desktop.start_app()
            switch_to_main(app)
            target, _ = start_target(desktop)
            set_layout(desktop, "-layout", "ru")
            self.assertEqual(keys_typing(desktop, "v"), [])
            # A target that reads nothing keeps the paste waiting with its key borrowed.
            os.kill(target.process.pid, signal.SIGSTOP)
            try:
                app.execute_script("window.__TOVI__.core.invoke('simulate_paste'); return null")
                borrowed = wait_until(lambda: keys_typing(desktop, "v"), 20, "the paste to borrow a key",
                                      interval=0.02)
                os.kill(app.app_pid, signal.SIGKILL)
                wait_until(lambda: not procs.alive(app.app_pid), 10, "the killed program to end")
                app.close()
            finally:
                os.kill(target.process.pid, signal.SIGCONT)
            self.assertEqual(keys_typing(desktop, "v"), borrowed, "the kill came while the key was borrowed")

            desktop.start_app()
            wait_until(lambda: keys_typing(desktop, "v") == [], 30,
                       lambda: f"the next start to give the key back; v is on {keys_typing(desktop, 'v')}")

    def test_a_paste_answered_as_done_has_arrived_while_another_client_changes_the_map(self):
        pastes = 15
        with Desktop() as desktop:
            app = desktop.start_app()
            switch_to_main(app)
            self.assertEqual(app.invoke("plugin:clipboard-manager|write_text", {"text": TEXT}), {"ok": None})
            target, _ = start_target(desktop)
            set_layout(desktop, "-layout", "ru")
            # xdotool types a letter that the layout lacks on a spare key of its own, which it
            # binds and unbinds for every keystroke: the target reads the keyboard map again
            # and again, and falls behind.
            stop = threading.Event()
            typed = []

            def change_the_map():
                while not stop.is_set():
                    subprocess.run(["xdotool", "type", "é"], env=desktop.env, timeout=20)
                    typed.append(1)

            other_client = threading.Thread(target=change_the_map)
            other_client.start()
            answers = []
            try:
                for count in range(pastes):
                    # Spread over the other client's changes, without waiting for the target
                    # to catch up with them.
                    wait_until(lambda: len(typed) >= 3 * count, 60, "the other client to type", interval=0.01)
                    answers.append(app.invoke("simulate_paste"))
            finally:
                stop.set()
                other_client.join()
            # A key sent after everything else: once the target has it, it has read the pastes.
            xdotool(desktop, "key", "Cyrillic_zhe")
            target.wait_line(lambda line: line == "key release Cyrillic_zhe", timeout=60)
            text = [line for line in target.lines if line.startswith("text ")][-1]
            self.assertEqual((answers.count({"ok": None}), text.count(TEXT)), (pastes, pastes), answers)


if __name__ == "__main__":
    unittest.main(verbosity=2)

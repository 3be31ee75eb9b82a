"""Helpers shared by the desktop-integration scripts: the test programs built beside the
application (a StatusNotifierWatcher and a paste target) and line readers for them."""

import os
import re
import select
import stat
import subprocess

from harness import wait_until
from harness.desktop import build_dir, tovi_binary


def helper_path(name):
    return os.path.join(build_dir(), "tests", "desktop", name)


class LineProcess:
    """A helper program whose standard output is read line by line with time-outs."""

    def __init__(self, desktop, name, argv):
        self.process = desktop._spawn(name, argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._buffer = b""
        self.lines = []

    def _pump(self, timeout):
        ready, _, _ = select.select([self.process.stdout.fileno()], [], [], timeout)
        if not ready:
            return False
        chunk = os.read(self.process.stdout.fileno(), 65536)
        if not chunk:
            raise AssertionError(f"helper ended early; lines so far: {self.lines}")
        self._buffer += chunk
        while b"\n" in self._buffer:
            line, self._buffer = self._buffer.split(b"\n", 1)
            self.lines.append(line.decode(errors="replace"))
        return True

    def wait_line(self, predicate, timeout=20, start=0):
        """The first line from index `start` on for which predicate(line) holds."""
        def matching():
            found = [line for line in self.lines[start:] if predicate(line)]
            if not found:
                self._pump(0.2)
            return found

        return wait_until(matching, timeout, lambda: f"a matching line; lines: {self.lines}", interval=0)[0]


def start_watcher(desktop):
    watcher = LineProcess(desktop, "sni_watcher", [helper_path("sni_watcher")])
    watcher.wait_line(lambda line: line == "ready")
    return watcher


def gdbus(desktop, *args, check=True):
    done = subprocess.run(["gdbus", "call", "--session", *args], env=desktop.env, capture_output=True, text=True,
                          timeout=20)
    if check and done.returncode != 0:
        raise AssertionError(f"gdbus {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout.strip()


def item_property(desktop, service, name):
    return gdbus(desktop, "--dest", service, "--object-path", "/StatusNotifierItem", "--method",
                 "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name)


def tooltip_title(desktop, service):
    # (<('', @a(iiay) [], 'Tovi - Recording...', '')>,)
    text = item_property(desktop, service, "ToolTip")
    found = re.search(r"\[\], '([^']*)', '([^']*)'\)", text)
    if not found:
        raise AssertionError(f"unexpected ToolTip reply: {text}")
    return found.group(1)


def icon_pixmaps(desktop, service):
    """[(width, height, bytes)] of IconPixmap."""
    text = item_property(desktop, service, "IconPixmap")
    pixmaps = []
    for width, height, body in re.findall(r"\((\d+), (\d+), (?:@ay )?\[([^\]]*)\]\)", text):
        data = bytes(int(value.replace("byte ", ""), 0) for value in body.split(", ")) if body.strip() else b""
        pixmaps.append((int(width), int(height), data))
    return pixmaps


def menu_item_id(desktop, service, label):
    layout = gdbus(desktop, "--dest", service, "--object-path", "/MenuBar", "--method",
                   "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []")
    for item_id, properties in re.findall(r"\((\d+), \{([^}]*)\}", layout):
        if f"'label': <'{label}'>" in properties:
            return int(item_id)
    raise AssertionError(f"no menu item {label!r} in {layout}")


def click_menu_item(desktop, service, item_id, check=True):
    """check=False for an item that may end the program before it answers."""
    gdbus(desktop, "--dest", service, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
          str(item_id), "clicked", "<int32 0>", "0", check=check)


def registered_items(desktop):
    """The services registered with the test's watcher, as it answers over the bus: its
    answer comes after every registration that reached the bus before the question."""
    reply = gdbus(desktop, "--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                  "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                  "RegisteredStatusNotifierItems")
    return re.findall(r"'([^']*)'", reply)


def registered_service(watcher, start=0, timeout=30):
    line = watcher.wait_line(lambda text: text.startswith("registered "), timeout=timeout, start=start)
    return line.split()[1]


def switch_to_main(app, timeout=10):
    """The main window is the one not showing the floating button (its route changes as the
    interface navigates, so it is not found by address), once its bridge is there."""
    handle = app.switch_to_main(timeout)
    app.wait_for("return window.__TOVI__ !== undefined")
    return handle


def take_over_shortcuts(app):
    """The interface registers its dictation shortcut from the floating button's window at
    start, once; wait for that, then clear it so that the caller's handler is the only one."""
    wait_until(lambda: app.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Alt+M"}) == {"ok": True},
               30, "the interface to register its shortcut")
    assert app.invoke("plugin:global-shortcut|unregister_all") == {"ok": None}


# ---- an ordinary user ---------------------------------------------------------------------

NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def hand_folders_to_nobody(desktop):
    """The desktop's folders (HOME, XDG_*) become the ordinary user's, as a login gives them."""
    os.chown(desktop.root, NOBODY, NOBODY)
    for base, folders, files in os.walk(desktop.root):
        for name in folders + files:
            os.lchown(os.path.join(base, name), NOBODY, NOBODY)


def start_app_as_nobody(desktop):
    """The program run by the ordinary user under the driver (which stays the test's): the
    driver starts a wrapper of the same name that drops to that user and runs the program."""
    folder = os.path.join(desktop.root, "as-nobody")
    os.makedirs(folder)
    wrapper = os.path.join(folder, "tovi")
    with open(wrapper, "w") as handle:
        handle.write("#!/bin/sh\nexec " + " ".join(AS_NOBODY) + f' "{tovi_binary()}" "$@"\n')
    os.chmod(wrapper, 0o755)
    hand_folders_to_nobody(desktop)
    app = desktop.start_app(binary=wrapper)
    with open(f"/proc/{app.app_pid}/status") as handle:
        uids = next(line for line in handle if line.startswith("Uid:")).split()[1:]
    if uids != [str(NOBODY)] * 4:
        raise AssertionError(f"the program runs with the user ids {uids}")
    return app


# ---- recognizers -------------------------------------------------------------------------

def write_script(path, body):
    with open(path, "w") as handle:
        handle.write(body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def scripted_recognizer(root, name, answer, slow=False, delay=0.0):
    """TOVI_RESOURCE_DIR of a recognizer that keeps a copy of every WAV it is given (under
    heard/), waits `delay` seconds and answers `answer` (the "model" file). A slow one notes
    its process id and sleeps instead, so the program can be killed while a chunk waits for
    its text."""
    folder = os.path.join(root, name)
    whisper = os.path.join(folder, "resources", "whisper")
    os.makedirs(os.path.join(whisper, "bin", "linux-x64"), exist_ok=True)
    os.makedirs(os.path.join(whisper, "models"), exist_ok=True)
    os.makedirs(os.path.join(folder, "heard"), exist_ok=True)
    with open(os.path.join(whisper, "models", "ggml-tiny.en-q5_0.bin"), "w") as handle:
        handle.write(answer)
    # Called as: -m MODEL -f WAV -bs 1 -bo 1 -nf -l en -nt
    wait_part = f"sleep {delay}\n" if delay else ""
    slow_part = f'echo $$ > "{folder}/recognizer.pid"\nexec sleep 120\n' if slow else ""
    write_script(os.path.join(whisper, "bin", "linux-x64", "whisper-cli"),
                 f'#!/bin/sh\ncp "$4" "{folder}/heard/$(basename "$4")"\n{wait_part}{slow_part}cat "$2"\n')
    return folder


def recognizer_folder(root, text, delay=0.0):
    """TOVI_RESOURCE_DIR for a recognizer that waits `delay` seconds, then prints `text`."""
    return scripted_recognizer(root, "resources-under-test", text, delay=delay)

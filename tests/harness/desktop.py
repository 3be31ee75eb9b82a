"""An isolated desktop session for one test: folders, X server, bus, sound, driver."""

import contextlib
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from harness import procs
from harness.screenshot import xwd_to_png
from harness.sound import SpeakerRecording
from harness.waiting import read_if_present, wait_until
from harness.webdriver import AppSession, WebDriver
from harness.xlib import selection_owner

IDENTIFIER = "com.orvane.tovi"


class HarnessError(RuntimeError):
    pass


class Monitor:
    """A monitor laid over part of the Xvfb screen (xrandr --setmonitor), in pixels.

    GTK counts only monitors that show an output, and Xvfb has one output, "screen": give it
    (output="screen") to the monitor the program must see; the others stay RandR's alone."""

    def __init__(self, name, width, height, x=0, y=0, primary=False, output="none"):
        self.name, self.width, self.height, self.x, self.y, self.primary = name, width, height, x, y, primary
        self.output = output

    def setmonitor_args(self):
        # 96 dots per inch, so GDK reads a scale factor of 1.
        millimetres = lambda pixels: max(1, round(pixels * 25.4 / 96))  # noqa: E731
        name = ("*" if self.primary else "") + self.name
        geometry = f"{self.width}/{millimetres(self.width)}x{self.height}/{millimetres(self.height)}+{self.x}+{self.y}"
        return ["--setmonitor", name, geometry, self.output]


def source_dir():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("TOVI_SOURCE_DIR") or os.path.dirname(os.path.dirname(here))


def build_dir():
    return os.environ.get("TOVI_BUILD_DIR") or os.path.join(source_dir(), "build")


def program_version():
    """The version the build gave the program (set once, in CMakeLists.txt's project())."""
    with open(os.path.join(build_dir(), "generated", "config", "version.h")) as header:
        return re.search(r'VERSION = "([^"]+)"', header.read()).group(1)


def tovi_binary():
    return os.path.join(build_dir(), "tovi")


def sanitizer_output_dir():
    """The folder where a run against the sanitizer build (harness.sanitized) keeps what the
    processes wrote to their standard error, which is where UBSan writes its reports; None
    in other runs."""
    return os.environ.get("TOVI_SANITIZER_OUTPUT")


def _sanitizer_output_file(name):
    descriptor, _ = tempfile.mkstemp(prefix=f"{name}-", suffix=".stderr", dir=sanitizer_output_dir())
    return os.fdopen(descriptor, "wb")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _read_line(stream, timeout, what):
    """Reads one line from a pipe, failing after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while b"\n" not in data:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise HarnessError(f"{what} did not report in {timeout} s (got {data!r})")
        ready, _, _ = select.select([fd], [], [], remaining)
        if not ready:
            continue
        chunk = os.read(fd, 4096)
        if not chunk:
            raise HarnessError(f"{what} closed its output before reporting (got {data!r})")
        data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


class Desktop:
    """A fresh temporary root with its own XDG folders and HOME, an Xvfb display, a session
    D-Bus and, on request, PulseAudio. Used as a context manager; everything it started is
    stopped by process id on exit.

    Attributes after __enter__: root, home, data_home, config_home, cache_home, runtime_dir,
    display (":N"), bus_address, env (the environment to give the program).

    window_manager=True runs openbox on the display and compositor=True xcompmgr (which
    needs no window manager); monitors=[Monitor(...)] lays monitors over the screen before
    anything else connects.
    """

    def __init__(self, pulse=False, screen="1920x1080x24", keep_root=False, extra_env=None, window_manager=False,
                 compositor=False, monitors=(), framebuffer=False):
        self.want_pulse = pulse
        self.want_framebuffer = framebuffer
        self.want_window_manager = window_manager
        self.want_compositor = compositor
        self.monitors = list(monitors)
        self.screen = screen
        self.keep_root = keep_root or bool(os.environ.get("TOVI_KEEP_TEST_ROOT"))
        self.extra_env = dict(extra_env or {})
        self._processes = []  # (name, Popen) in start order
        self._sessions = []
        self.root = None
        self.display = None
        self.bus_address = None
        self.env = None

    # ---- folders -----------------------------------------------------------------------

    @property
    def data_dir(self):
        """The application's data folder (roaming and local are one on Linux)."""
        return os.path.join(self.data_home, IDENTIFIER)

    @property
    def framebuffer_path(self):
        """With framebuffer=True, the screen's memory-mapped frame buffer (xwd format): what
        the user sees, composited windows included, as the server shows it at each moment."""
        return os.path.join(self.root, "framebuffer", "Xvfb_screen0")

    @property
    def log_dir(self):
        return os.path.join(self.data_dir, "logs")

    @property
    def log_path(self):
        return os.path.join(self.log_dir, "tovi.log")

    def read_log(self):
        """The whole log file as text ("" while it does not exist)."""
        return read_if_present(self.log_path) or ""

    def wait_for_log(self, needle, timeout=15):
        """Waits until the log file holds `needle`; returns the log text."""
        def holding():
            text = self.read_log()
            return text if needle in text else None

        return wait_until(holding, timeout, lambda: f"the log to show {needle!r}; log is:\n{self.read_log()}",
                          error=HarnessError)

    # ---- life cycle --------------------------------------------------------------------

    def __enter__(self):
        try:
            self._make_folders()
            self._start_xvfb()
            self._set_monitors()
            self._start_bus()
            if self.want_window_manager:
                self._start_window_manager()
            if self.want_compositor:
                self._start_compositor()
            if self.want_pulse:
                self._start_pulse()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        for session in reversed(self._sessions):
            with contextlib.suppress(Exception):
                session.close()
        self._sessions.clear()
        for name, process in reversed(self._processes):
            procs.stop_tree(process.pid)
            with contextlib.suppress(Exception):
                process.wait(timeout=5)
            for stream in (process.stdout, process.stderr):
                if stream:
                    with contextlib.suppress(Exception):
                        stream.close()
        self._processes.clear()
        self._keep_driver_logs()
        if self.root and not self.keep_root:
            shutil.rmtree(self.root, ignore_errors=True)

    def _make_folders(self):
        self.root = tempfile.mkdtemp(prefix="tovi-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.root, "data")
        self.config_home = os.path.join(self.root, "config")
        self.cache_home = os.path.join(self.root, "cache")
        self.runtime_dir = os.path.join(self.root, "runtime")
        folders = [self.home, self.data_home, self.config_home, self.cache_home, self.runtime_dir]
        if self.want_framebuffer:
            folders.append(os.path.dirname(self.framebuffer_path))
        for folder in folders:
            os.makedirs(folder)
        os.chmod(self.runtime_dir, 0o700)
        env = {
            key: value
            for key, value in os.environ.items()
            if not key.startswith(("XDG_", "DBUS_", "WAYLAND_", "PULSE_", "TOVI_")) and key != "DISPLAY"
        }
        env.update(
            HOME=self.home,
            XDG_DATA_HOME=self.data_home,
            XDG_CONFIG_HOME=self.config_home,
            XDG_CACHE_HOME=self.cache_home,
            XDG_RUNTIME_DIR=self.runtime_dir,
            GDK_BACKEND="x11",
            NO_AT_BRIDGE="1",
            LANG=os.environ.get("LANG", "C.UTF-8"),
        )
        env.update(self.extra_env)
        self.env = env

    def _spawn(self, name, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("env", self.env)
        kept = None
        if sanitizer_output_dir() and kwargs.get("stderr") is subprocess.DEVNULL:
            kept = kwargs["stderr"] = _sanitizer_output_file(name)
        try:
            process = subprocess.Popen(argv, **kwargs)
        finally:
            if kept:
                kept.close()
        self._processes.append((name, process))
        return process

    def _keep_driver_logs(self):
        """The program under the driver writes its standard error into the driver's log."""
        if not (sanitizer_output_dir() and self.root and os.path.isdir(self.root)):
            return
        for name in os.listdir(self.root):
            if name.startswith("webdriver-") and name.endswith(".log"):
                with open(os.path.join(self.root, name), "rb") as log, _sanitizer_output_file("driver") as kept:
                    shutil.copyfileobj(log, kept)

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        try:
            self._spawn(
                "Xvfb",
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset",
                 *(["-fbdir", os.path.dirname(self.framebuffer_path)] if self.want_framebuffer else [])],
                pass_fds=(write_fd,),
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd, "rb", buffering=0) as reader:
            number = _read_line(reader, 20, "Xvfb")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display

    def _set_monitors(self):
        for monitor in self.monitors:
            done = subprocess.run(["xrandr", "--display", self.display, *monitor.setmonitor_args()],
                                  capture_output=True, text=True, timeout=20)
            if done.returncode != 0:
                raise HarnessError(f"xrandr --setmonitor {monitor.name} failed: {done.stderr.strip()}")

    def _wait_for(self, probe, what, timeout=20):
        wait_until(probe, timeout, f"{what} to start", interval=0.05, error=HarnessError)

    def _start_window_manager(self):
        # The system's openbox configuration: a click focuses and raises a window, as on a
        # user's desktop.
        process = self._spawn("openbox", ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)

        def managing():
            if process.poll() is not None:
                raise HarnessError("openbox ended at start")
            return "window id #" in self.xprop_root("_NET_SUPPORTING_WM_CHECK")

        self._wait_for(managing, "openbox")

    def _start_compositor(self):
        process = self._spawn("xcompmgr", ["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def compositing():
            if process.poll() is not None:
                raise HarnessError("xcompmgr ended at start")
            # A compositing manager owns this selection; GDK asks the same to decide whether
            # the screen is composited.
            return selection_owner(self.display, "_NET_WM_CM_S0") != 0

        self._wait_for(compositing, "xcompmgr")

    def _start_bus(self):
        process = self._spawn(
            "dbus-daemon",
            ["dbus-daemon", "--session", "--nofork", "--print-address"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
        )
        self.bus_address = _read_line(process.stdout, 20, "dbus-daemon")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def _start_pulse(self):
        self._spawn(
            "pulseaudio",
            [
                "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                "--load=module-native-protocol-unix",
                "--load=module-null-sink sink_name=nul",
            ],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self._wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0,
                       "pulseaudio")

    # ---- sound -------------------------------------------------------------------------

    def pactl(self, *args):
        """Runs pactl against this session's server; returns its standard output."""
        done = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise HarnessError(f"pactl {' '.join(args)} failed: {done.stderr.strip()}")
        return done.stdout

    def add_pipe_source(self, name="vmic", rate=16000, channels=1, make_default=True):
        """A microphone fed from a FIFO: s16le PCM written to the returned path is what the
        default source hears."""
        if not self.want_pulse:
            raise HarnessError("Desktop(pulse=True) is needed for a pipe source")
        fifo = os.path.join(self.root, f"{name}.fifo")
        self.pactl("load-module", "module-pipe-source", f"source_name={name}", f"file={fifo}",
                   "format=s16le", f"rate={rate}", f"channels={channels}")
        if make_default:
            self.pactl("set-default-source", name)
        return fifo

    def record_speakers(self):
        """A context manager recording what the speakers (the null sink) play; see
        harness.sound.SpeakerRecording."""
        if not self.want_pulse:
            raise HarnessError("Desktop(pulse=True) is needed to record the speakers")
        return SpeakerRecording(self)

    def play_file(self, path):
        """Plays a sound file on the speakers with paplay and waits until it has played."""
        subprocess.run(["paplay", "-d", "nul", path], env=self.env, check=True, capture_output=True, timeout=30)

    # ---- the X display -----------------------------------------------------------------

    def screenshot_root(self, path=None):
        """PNG bytes of the whole screen (written to `path` too when given)."""
        done = subprocess.run(["xwd", "-root", "-silent", "-display", self.display], capture_output=True)
        if done.returncode != 0:
            raise HarnessError(f"xwd failed: {done.stderr.decode(errors='replace')}")
        png = xwd_to_png(done.stdout)
        if path:
            with open(path, "wb") as handle:
                handle.write(png)
        return png

    def x_windows(self):
        """Top-level client windows as (id, name) pairs, from xwininfo."""
        done = subprocess.run(["xwininfo", "-root", "-children", "-display", self.display],
                              capture_output=True, text=True)
        windows = []
        for line in done.stdout.splitlines():
            line = line.strip()
            if line.startswith("0x"):
                window_id, _, rest = line.partition(" ")
                name = rest.split('"')[1] if rest.count('"') >= 2 else None
                windows.append((window_id, name))
        return windows

    def window_geometry(self, window_id):
        """(x, y, width, height) of a window, x and y on the screen."""
        info = subprocess.run(["xwininfo", "-id", str(window_id), "-display", self.display], capture_output=True,
                              text=True).stdout
        values = []
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            found = re.search(rf"{key}:\s+(-?\d+)", info)
            values.append(int(found.group(1)) if found else None)
        return tuple(values)

    def map_state(self, window_id):
        """The X map state of a window: "IsViewable", "IsUnMapped" or "IsUnviewable" (None
        when there is no such window)."""
        done = subprocess.run(["xwininfo", "-display", self.display, "-id", str(window_id)], capture_output=True,
                              text=True)
        found = re.search(r"Map State:\s+(\w+)", done.stdout)
        return found.group(1) if found else None

    def window_by_role(self, role):
        """The client window whose WM_WINDOW_ROLE is `role` (GTK sets it from the window's
        role), as a number, or None. Found below the window manager's frames too."""
        done = subprocess.run(["xwininfo", "-root", "-tree", "-display", self.display], capture_output=True,
                              text=True)
        for line in done.stdout.splitlines():
            line = line.strip()
            if line.startswith("0x"):
                window_id = line.split()[0]
                if f'WM_WINDOW_ROLE(STRING) = "{role}"' in self.xprop(window_id, "WM_WINDOW_ROLE"):
                    return int(window_id, 16)
        return None

    def xprop(self, window_id, *properties):
        done = subprocess.run(["xprop", "-display", self.display, "-id", str(window_id), *properties],
                              capture_output=True, text=True)
        return done.stdout

    def xprop_root(self, *properties):
        done = subprocess.run(["xprop", "-display", self.display, "-root", *properties],
                              capture_output=True, text=True)
        return done.stdout

    def sync_window_manager(self, timeout=10):
        """Returns once the window manager has handled what it was sent before this call: it
        handles its requests in order, and answers a change of the number of desktops, asked
        now, by changing the root window's property (which is then set back)."""
        if not self.want_window_manager:
            raise HarnessError("Desktop(window_manager=True) is needed to wait on the window manager")

        def desktops():
            found = re.search(r"= (\d+)", self.xprop_root("_NET_NUMBER_OF_DESKTOPS"))
            return int(found.group(1)) if found else None

        count = wait_until(desktops, timeout, "the window manager's number of desktops", error=HarnessError)
        for wanted in (count + 1, count):
            subprocess.run(["xdotool", "set_num_desktops", str(wanted)], env=self.env, check=True, timeout=20)
            wait_until(lambda: desktops() == wanted, timeout, f"the window manager to make {wanted} desktops",
                       interval=0.02, error=HarnessError)

    def active_window(self):
        """The window that the window manager calls active (_NET_ACTIVE_WINDOW), or None."""
        text = self.xprop_root("_NET_ACTIVE_WINDOW")
        if "window id #" not in text:
            return None
        value = int(text.rsplit("#", 1)[1].split(",")[0].strip(), 16)
        return value or None

    def window_dump(self, window_id):
        """The window's own pixels as xwd writes them (alpha included for a 32-bit window)."""
        done = subprocess.run(["xwd", "-silent", "-display", self.display, "-id", str(window_id)],
                              capture_output=True, timeout=20)
        if done.returncode != 0:
            raise HarnessError(f"xwd -id {window_id} failed: {done.stderr.decode(errors='replace')}")
        return done.stdout

    # ---- the program -------------------------------------------------------------------

    def run_direct(self, args=(), binary=None, env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=None):
        """Starts the program without a driver (for start-up tests); returns the Popen. The
        process is stopped with the desktop unless it has ended before."""
        full_env = dict(self.env)
        full_env.update(env or {})
        return self._spawn("tovi", [os.path.abspath(binary or tovi_binary()), *args], env=full_env, stdout=stdout,
                           stderr=stderr, cwd=cwd)

    def start_app(self, binary=None, args=(), env=None, timeout=60, cwd=None, launcher=()):
        """Starts the program with --automation under WebKitWebDriver and opens a session on
        it. Returns an AppSession whose current window is the main window. The driver, and so
        the program, runs in `cwd` and is started through `launcher` (for example
        ["taskset", "-c", "0,1"]), which must exec it."""
        binary = os.path.abspath(binary or tovi_binary())
        if not os.access(binary, os.X_OK):
            raise HarnessError(f"no program at {binary} (set TOVI_BUILD_DIR)")
        full_env = dict(self.env)
        full_env.update(env or {})
        port = free_port()
        driver_log = open(os.path.join(self.root, f"webdriver-{port}.log"), "wb")
        driver = self._spawn("WebKitWebDriver", [*launcher, "WebKitWebDriver", f"--port={port}"], env=full_env,
                             stdout=driver_log, stderr=subprocess.STDOUT, cwd=cwd)
        driver_log.close()
        base = f"http://127.0.0.1:{port}"

        def answering():
            try:
                with urllib.request.urlopen(base + "/status", timeout=2):
                    return True
            except (urllib.error.URLError, ConnectionError, OSError):
                if driver.poll() is not None:
                    raise HarnessError("WebKitWebDriver ended at start") from None
                return False

        self._wait_for(answering, "WebKitWebDriver")
        webdriver = WebDriver(base)
        options = {"binary": binary, "args": ["--automation", *args]}
        try:
            session_id = webdriver.new_session(
                {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}}, timeout=timeout)
        except Exception as error:
            raise HarnessError(f"could not start the program under the driver: {error}; "
                               f"driver log: {self.driver_log(port)}") from error
        app_pid = procs.find_child(driver.pid, os.path.basename(options["binary"]))
        session = AppSession(webdriver, session_id, driver_pid=driver.pid, app_pid=app_pid, desktop=self)
        self._sessions.append(session)
        return session

    def driver_log(self, port):
        try:
            with open(os.path.join(self.root, f"webdriver-{port}.log"), errors="replace") as handle:
                return handle.read()
        except OSError:
            return ""

    def stop_process(self, pid, sig=signal.SIGTERM):
        procs.stop_tree(pid, sig)

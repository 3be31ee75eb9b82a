"""A small W3C WebDriver client (stdlib only) and the session on the running program."""

import base64
import json
import urllib.error
import urllib.request

from harness import procs
from harness.waiting import wait_until

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(RuntimeError):
    def __init__(self, status, error, message):
        super().__init__(f"{error}: {message}")
        self.status = status
        self.error = error
        self.message = message


class WebDriver:
    def __init__(self, base):
        self.base = base

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                payload = json.loads(response.read() or b"null")
        except urllib.error.HTTPError as failure:
            try:
                value = json.loads(failure.read()).get("value", {})
            except Exception:
                value = {}
            raise WebDriverError(failure.code, value.get("error", "unknown error"), value.get("message", "")) from None
        return payload.get("value") if isinstance(payload, dict) else payload

    def new_session(self, capabilities, timeout=60):
        return self.request("POST", "/session", capabilities, timeout=timeout)["sessionId"]


class AppSession:
    """The program under the driver. Script results come back as JSON values; a script that
    throws raises WebDriverError with error "javascript error"."""

    def __init__(self, webdriver, session_id, driver_pid=None, app_pid=None, desktop=None):
        self.webdriver = webdriver
        self.session_id = session_id
        self.driver_pid = driver_pid
        self.app_pid = app_pid
        self.desktop = desktop

    def _call(self, method, path, body=None, timeout=60):
        return self.webdriver.request(method, f"/session/{self.session_id}{path}", body, timeout=timeout)

    # ---- scripts -----------------------------------------------------------------------

    def execute_script(self, script, *args, timeout=60):
        """Runs `script` as a function body in the current window; `return` gives the result."""
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)}, timeout=timeout)

    def execute_async_script(self, script, *args, timeout=60):
        """Runs `script` with a callback as its last argument (arguments[arguments.length-1])."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)

    def invoke(self, command, args=None, timeout=30):
        """Calls window.__TOVI__.core.invoke in the current window. Returns
        {"ok": value} or {"error": text}."""
        script = """
            const done = arguments[arguments.length - 1];
            window.__TOVI__.core.invoke(arguments[0], arguments[1])
                .then(value => done({ok: value === undefined ? null : value}),
                      error => done({error: String(error && error.message !== undefined ? error.message : error)}));
        """
        return self.execute_async_script(script, command, args or {}, timeout=timeout)

    def set_script_timeout(self, milliseconds):
        self._call("POST", "/timeouts", {"script": milliseconds})

    def wait_for(self, script, *args, timeout=15, interval=0.1):
        """Evaluates `script` until it returns a truthy value; returns that value."""
        def holding():
            try:
                return self.execute_script(script, *args)
            except WebDriverError as failure:
                # A page that is navigating or reloading cannot answer for a moment; only a
                # failure of the script itself counts.
                if failure.error == "javascript error":
                    raise
                return None

        return wait_until(holding, timeout, f"the page to answer: {script}", interval, error=TimeoutError)

    # ---- windows -----------------------------------------------------------------------

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def current_window_handle(self):
        return self._call("GET", "/window")

    def switch_to_window(self, handle):
        self._call("POST", "/window", {"handle": handle})

    def title(self):
        return self._call("GET", "/title")

    def url(self):
        return self._call("GET", "/url")

    def window_rect(self):
        return self._call("GET", "/window/rect")

    def set_window_size(self, width, height):
        """Resizes the current window; returns the rectangle it then has."""
        return self._call("POST", "/window/rect", {"width": width, "height": height})

    def _switch_matching(self, predicate, what, timeout):
        def switched():
            for handle in self.window_handles():
                self.switch_to_window(handle)
                if predicate():
                    return handle
            return None

        return wait_until(switched, timeout, f"a window with {what}", error=LookupError)

    def switch_to_window_by_title(self, title, timeout=10):
        return self._switch_matching(lambda: self.title() == title, f"title {title!r}", timeout)

    def switch_to_window_by_url(self, path_suffix, timeout=10):
        """Switches to the window whose address path ends with `path_suffix`
        (e.g. "/record-button")."""
        def matches():
            url = self.url().split("?", 1)[0].split("#", 1)[0]
            return url.endswith(path_suffix)
        return self._switch_matching(matches, f"address ending {path_suffix!r}", timeout)

    def switch_to_main(self, timeout=10, origin="tovi://"):
        # The main window opens on "/index.html", but the interface routes it at once (the
        # first run leads to "/settings/permissions"), so its address is "not the button's".
        # A development build's pages come from `origin` "http://localhost:1420".
        def matches():
            url = self.url().split("?", 1)[0].split("#", 1)[0]
            return url.startswith(origin) and not url.endswith("/record-button")
        return self._switch_matching(matches, "the main window's address", timeout)

    def switch_to_record_button(self, timeout=10):
        return self.switch_to_window_by_url("/record-button", timeout)

    def switch_to_frame(self, element):
        """Scripts then run in the frame that the <iframe> element `element` (an element id)
        holds, until switch_to_parent_frame()."""
        self._call("POST", "/frame", {"id": {ELEMENT_KEY: element}})

    def switch_to_parent_frame(self):
        self._call("POST", "/frame/parent", {})

    # ---- elements ----------------------------------------------------------------------

    def find(self, css):
        """The element id of the first match of `css`; raises WebDriverError when none."""
        return self._call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT_KEY]

    def find_all(self, css):
        return [item[ELEMENT_KEY] for item in self._call("POST", "/elements", {"using": "css selector", "value": css})]

    def click(self, element):
        self._call("POST", f"/element/{element}/click", {})

    def element_text(self, element):
        return self._call("GET", f"/element/{element}/text")

    def send_keys(self, element, text):
        self._call("POST", f"/element/{element}/value", {"text": text})

    # ---- pictures ----------------------------------------------------------------------

    def screenshot(self, path=None):
        """PNG bytes of the current window's page, once what the page last changed is drawn.

        The program draws its pages without GPU compositing, and then the engine's snapshot
        waits for the page's next paint; an invisible 1-pixel change makes paints until the
        picture is taken (and goes away by itself)."""
        try:
            self.execute_async_script(
                """
                const done = arguments[0];
                const tick = document.createElement('div');
                tick.setAttribute('aria-hidden', 'true');
                tick.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;'
                    + 'z-index:2147483647;background:rgba(0,0,0,0.001)';
                document.documentElement.appendChild(tick);
                let count = 0;
                const timer = setInterval(() => {
                    tick.style.background = count++ % 2 ? 'rgba(0,0,0,0.001)' : 'rgba(0,0,0,0.002)';
                    if (count > 100) { clearInterval(timer); tick.remove(); }
                }, 30);
                requestAnimationFrame(() => requestAnimationFrame(() => done()));
                """,
                timeout=5)
        except Exception:
            pass
        png = base64.b64decode(self._call("GET", "/screenshot"))
        if path:
            with open(path, "wb") as handle:
                handle.write(png)
        return png

    # ---- end ---------------------------------------------------------------------------

    def app_alive(self):
        return self.app_pid is not None and procs.alive(self.app_pid)

    def close(self):
        """Ends the session, then stops the program and the driver by process id."""
        try:
            self.webdriver.request("DELETE", f"/session/{self.session_id}", timeout=10)
        except Exception:
            pass
        if self.app_pid:
            procs.stop_tree(self.app_pid)
        if self.driver_pid:
            procs.stop_tree(self.driver_pid)

"""What a page of the real program can do through the bridge, and what it cannot: arguments
nested too deep, the program's own files through the fs and store plugins, line readers left
unfinished under a low descriptor limit, and files read as bytes. Every program here runs in
an empty folder of its own under the driver, which it must leave empty."""

# ctest-label: sanitized

import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import Desktop, wait_until  # noqa: E402
from harness.desktop import sanitizer_output_dir  # noqa: E402

IDENTIFIER = "com.orvane.tovi"

# Invokes with `levels` nested arrays as the argument `x`: {"x": [[...]]} nests one more.
DEEP_INVOKE = """
    const [levels, done] = arguments;
    let value = [];
    for (let level = 1; level < levels; level++) value = [value];
    window.__TOVI__.core.invoke("get_settings", { x: value })
        .then(() => done("ok"), (error) => done(String(error)));
"""

# Reads a file as bytes; answers its type, length and SHA-256.
READ_BYTES = """
    const [path, done] = arguments;
    window.__TOVI__.core.invoke("plugin:fs|read_file", { path })
        .then(async (bytes) => {
            const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
            done({ type: Object.prototype.toString.call(bytes), length: bytes.length,
                   sha256: Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("") });
        }, (error) => done({ error: String(error) }));
"""

# Sends messages to the bridge's relay as a page may, past the bridge script: each reply is
# the relay's text, and bytes in parts are not pulled. Answers the replies in the order sent.
RAW_MESSAGES = """
    const [messages, done] = arguments;
    const replies = new Array(messages.length);
    let left = messages.length;
    window.addEventListener("__tovi_reply", (event) => {
        const colon = event.detail.indexOf(":");
        const id = event.detail.slice(0, colon);
        if (!id.startsWith("raw-")) return;
        replies[Number(id.slice(4))] = event.detail.slice(colon + 1);
        if (--left === 0) done(replies);
    });
    messages.forEach((message, index) =>
        window.dispatchEvent(new CustomEvent("__tovi_request", { detail: `raw-${index}:${message}` })));
"""

TRANSCRIPTION = {"id": "kept-{}", "text": "still written", "created_at": 1_700_000_000_000, "is_favorite": False}


def resident_size(pid):
    with open(f"/proc/{pid}/status") as handle:
        return next(int(line.split()[1]) * 1024 for line in handle if line.startswith("VmRSS:"))


def main_thread_cpu(pid):
    """Seconds of processor time that the program's main thread has used."""
    with open(f"/proc/{pid}/task/{pid}/stat") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class PageLimits(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tovi-cwd-")
        self.desktop = Desktop(pulse=False).__enter__()
        self.addCleanup(self.desktop.close)
        self.app = self.desktop.start_app(cwd=self.folder)
        self.addCleanup(self.assert_data_in_its_own_folders)
        self.app.switch_to_main()
        self.app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        self.data = os.path.join(self.desktop.data_home, IDENTIFIER)

    def assert_data_in_its_own_folders(self):
        """Once the program has ended: the engine and the program keep their data in their
        own folders, in automation too."""
        self.app.close()
        self.assertEqual(os.listdir(self.folder), [], "nothing written into the folder the program ran in")
        for base in (self.desktop.data_home, self.desktop.cache_home):
            self.assertTrue(os.listdir(os.path.join(base, IDENTIFIER, "webkitgtk")), base)

    def assert_history_and_settings_work(self, mark):
        record = dict(TRANSCRIPTION, id=TRANSCRIPTION["id"].format(mark))
        self.assertEqual(self.app.invoke("add_transcription", {"transcription": record}), {"ok": record["id"]})
        settings = self.app.invoke("get_settings")["ok"]
        settings["theme"] = "dark"
        self.assertEqual(self.app.invoke("set_settings", {"settings": settings}), {"ok": None})
        self.assertEqual(self.app.invoke("get_settings")["ok"]["theme"], "dark")

    def test_arguments_nested_beyond_the_limit_are_refused_and_the_program_answers_on(self):
        too_deep = "invalid bridge message: the arguments nest deeper than 512 levels"
        # The arguments object is a level of its own: 511 levels inside it reach the limit.
        self.assertEqual(self.app.execute_async_script(DEEP_INVOKE, 2), "ok")
        self.assertEqual(self.app.execute_async_script(DEEP_INVOKE, 511), "ok")
        self.assertEqual(self.app.execute_async_script(DEEP_INVOKE, 512), too_deep)
        self.assertEqual(self.app.execute_async_script(DEEP_INVOKE, 10_000), too_deep)
        # Deeper still, the page's own JSON writer gives up first, and the promise settles.
        for levels in (100_000, 1_000_000):
            answer = self.app.execute_async_script(DEEP_INVOKE, levels)
            self.assertTrue(answer == too_deep or answer.startswith("the arguments of get_settings cannot be sent"),
                            answer)
        # A page that sends its own messages, past the bridge script, is refused too.
        direct = self.app.execute_async_script(RAW_MESSAGES, ['[{"cmd": "get_settings"}]', "get_settings"])
        self.assertEqual(direct, ['{"error":"invalid bridge message"}'] * 2)
        self.assertTrue(self.app.app_alive())
        self.assert_history_and_settings_work("deep")

    def test_a_message_of_a_megabyte_is_answered_at_once_whatever_its_shape(self):
        # Messages of about a megabyte each, past the bridge script. An object of many keys used
        # to cost the square of their number on the main thread: 23 s for 130,000.
        main_before = main_thread_cpu(self.app.app_pid)
        answers = self.app.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const count = 130000;
            const keys = Array.from({ length: count }, (_, index) => `"${index.toString(36)}":1`);
            const args = {
                keys: `{${keys.join(",")}}`,
                "one key again and again": `{${Array(count).fill('"theme":"dark"').join(",")}}`,
                "small objects": `[${Array(count / 2).fill('{"a":1,"b":2,"c":3,"d":4}').join(",")}]`,
                numbers: `[${Array(count * 4).fill(1).join(",")}]`,
                text: JSON.stringify("x".repeat(count * 8)),
                deep: "[".repeat(count * 4) + "]".repeat(count * 4),
            };
            const replies = {};
            let index = 0;
            window.addEventListener("__tovi_reply", (event) => {
                const colon = event.detail.indexOf(":");
                const name = event.detail.slice(0, colon);
                if (!(name in args)) return;
                replies[name].ms = performance.now() - replies[name].ms;
                replies[name].reply = JSON.parse(event.detail.slice(colon + 1));
                if (++index === Object.keys(args).length) done(replies);
            });
            for (const [name, text] of Object.entries(args)) {
                const message = `{"cmd":"get_settings","args":{"x":${text}}}`;
                replies[name] = { size: message.length, ms: performance.now() };
                window.dispatchEvent(new CustomEvent("__tovi_request", { detail: `${name}:${message}` }));
            }
        """, timeout=120)
        for name, answer in answers.items():
            with self.subTest(name):
                self.assertGreater(answer["size"], 1_000_000)
                if name == "deep":
                    self.assertEqual(answer["reply"],
                                     {"error": "invalid bridge message: the arguments nest deeper than 512 levels"})
                else:
                    self.assertEqual(answer["reply"]["ok"]["theme"], "system")
                self.assertLess(answer["ms"], 1000, answers)
        # They were read off the main thread, which went on with the windows.
        self.assertLess(main_thread_cpu(self.app.app_pid) - main_before, 1.0)

    def test_the_programs_own_files_are_read_only_to_pages(self):
        self.app.invoke("set_keybind", {"name": "quit", "accelerator": "CmdOrCtrl+W"})
        self.assert_history_and_settings_work("before")
        with open(os.path.join(self.data, "settings.json"), "rb") as handle:
            settings_before = handle.read()
        own = ["tovi.db", "tovi.db-journal", "tovi.db-wal", "tovi.db-shm", "settings.json", "keybinds.json",
               "recorder", "logs", "webkitgtk"]
        for name in own:
            with self.subTest(name):
                path = os.path.join(self.data, name)
                for target in (path, os.path.join(path, "inside")):
                    made = self.app.invoke("plugin:fs|mkdir", {"path": target, "options": {"recursive": True}})
                    self.assertEqual(made, {"error": f"forbidden path: {target}"})
                store = self.app.invoke("plugin:store|load", {"path": name})
                self.assertEqual(store, {"error": f"forbidden store name: {name}"})
        for name in ("webkitgtk", "webkitgtk/WebKitCache"):
            path = os.path.join(self.desktop.cache_home, IDENTIFIER, name)
            self.assertEqual(self.app.invoke("plugin:fs|exists", {"path": path}), {"error": f"forbidden path: {path}"})
        # Reads stay as the grant says, and another store or folder of the data folder is fine.
        text = self.app.invoke("plugin:fs|read_text_file", {"path": os.path.join(self.data, "settings.json")})
        self.assertEqual(text, {"ok": settings_before.decode()})
        self.assertIn("ok", self.app.invoke("plugin:fs|mkdir", {"path": os.path.join(self.data, "page-folder")}))
        self.assertIn("ok", self.app.invoke("plugin:store|load", {"path": "page-store.json"}))

        for name in ("tovi.db-journal", "tovi.db-wal", "tovi.db-shm", "recorder", "logs/inside"):
            self.assertFalse(os.path.isdir(os.path.join(self.data, name)), name)
        self.assert_history_and_settings_work("after")
        self.assertEqual(self.app.invoke("get_keybinds")["ok"]["quit"], "CmdOrCtrl+W")
        self.assertEqual(self.app.invoke("get_transcription_count"), {"ok": 2})

    def test_unfinished_line_readers_are_bounded_and_closed_with_their_page(self):
        pid = self.app.app_pid
        subprocess.run(["prlimit", f"--pid={pid}", "--nofile=1024:1024"], check=True)
        lines = os.path.join(self.data, "lines.txt")
        with open(lines, "w") as handle:
            handle.write("one\ntwo\n")
        opened = self.app.execute_async_script("""
            const [path, done] = arguments;
            (async () => {
                const answers = [];
                for (let call = 0; call < 1100; call++) {
                    answers.push(await window.__TOVI__.core.invoke("plugin:fs|read_text_file_lines", { path })
                        .then(() => "ok", (error) => String(error)));
                }
                return answers;
            })().then(done);
        """, lines, timeout=120)
        self.assertEqual(opened.count("ok"), 32)
        self.assertEqual(set(opened[32:]), {"this page has 32 unfinished line readers already: read one to its end first"})
        self.assert_history_and_settings_work("bounded")

        held = open_descriptors(pid)
        self.app.execute_script("location.reload()")
        wait_until(lambda: open_descriptors(pid) <= held - 32, 15, what="the readers of the old page to close")
        self.app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        again = self.app.invoke("plugin:fs|read_text_file_lines", {"path": lines})
        self.assertIn("ok", again)
        self.assertEqual(self.app.invoke("plugin:fs|read_text_file_lines_next", {"rid": again["ok"]}),
                         {"ok": ["one", False]})
        self.assert_history_and_settings_work("reloaded")

    def test_byte_transfers_left_unpulled_are_bounded_and_go_with_their_page(self):
        path = os.path.join(self.data, "twenty.bin")
        content = os.urandom(20 << 20)
        with open(path, "wb") as handle:
            handle.write(content)
        read = json.dumps({"cmd": "plugin:fs|read_file", "args": {"path": path}})
        refused = {"error": f"this page holds {12 * len(content)} bytes in unfinished byte transfers already: "
                            "read one to its end first"}

        def read_unpulled(count):
            replies = self.app.execute_async_script(RAW_MESSAGES, [read] * count, timeout=120)
            return [json.loads(reply) for reply in replies]

        # On two processors, so that two workers read at a time: the memory each worker's
        # allocator keeps for reuse after a refused read is then small beside what is held.
        self.app.close()
        self.app = self.desktop.start_app(cwd=self.folder, launcher=["taskset", "-c", "0,1"])
        self.app.switch_to_main()
        self.app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        # A page holds 256 MiB of unpulled bytes at most: twelve such files.
        before = resident_size(self.app.app_pid)
        replies = read_unpulled(40)
        held = [reply["bytes"] for reply in replies if "bytes" in reply]
        self.assertEqual([transfer["length"] for transfer in held], [len(content)] * 12)
        self.assertEqual([reply for reply in replies if "bytes" not in reply], [refused] * 28)
        # Past the bound, asking again holds nothing more: 120 reads, 2.4 GiB if all were held.
        for _ in range(2):
            self.assertEqual(read_unpulled(40), [refused] * 40)
        grown = resident_size(self.app.app_pid) - before
        # The sanitizer build's allocator keeps what is freed aside for a while (256 MiB of it),
        # so there the program's size says nothing of what it holds.
        if not sanitizer_output_dir():
            self.assertLess(grown, 12 * len(content) + (160 << 20), f"the program grew by {grown >> 20} MiB")

        # A transfer pulled to its end makes room for another.
        part = json.dumps({"cmd": "__tovi_bytes_part", "args": {"transfer": held[0]["transfer"]}})
        parts = self.app.execute_async_script(RAW_MESSAGES, [part] * 6, timeout=60)
        self.assertEqual(b"".join(base64.b64decode(text) for text in parts[:5]), content)
        self.assertEqual(json.loads(parts[5]), {"error": "resource id not found"})
        self.assertEqual(sorted("bytes" in reply for reply in read_unpulled(2)), [False, True])
        self.assert_history_and_settings_work("unpulled")

        # The next page has a bound of its own, and reads whole files as before.
        self.app.execute_script("location.reload()")
        self.app.wait_for("return document.readyState === 'complete' && !!window.__TOVI__")
        answer = self.app.execute_async_script(READ_BYTES, path, timeout=60)
        self.assertEqual(answer["sha256"], hashlib.sha256(content).hexdigest())
        self.assertEqual(sum("bytes" in reply for reply in read_unpulled(40)), 12)

    def test_only_frames_of_the_programs_own_origin_reach_the_bridge(self):
        made = os.path.join(self.data, "made-by-a-frame")
        self.app.execute_script("""
            window.frameEvents = [];
            window.__TOVI__.event.listen("frame-probe", (message) => window.frameEvents.push(message.payload));
            for (const [id, sandbox] of [["sandboxed", "allow-scripts"], ["own", null]]) {
                const frame = document.createElement("iframe");
                frame.id = id;
                if (sandbox !== null) frame.sandbox = sandbox;
                frame.src = "/index.html";
                document.body.appendChild(frame);
            }
        """)
        messages = [
            {"cmd": "get_settings", "args": {}},
            {"cmd": "__tovi_asset", "args": {"path": "/index.html"}},
            {"cmd": "plugin:fs|read_text_file", "args": {"path": os.path.join(self.data, "settings.json")}},
            {"cmd": "plugin:fs|mkdir", "args": {"path": made}},
            {"cmd": "plugin:event|emit", "args": {"event": "frame-probe", "payload": "sandboxed"}},
        ]
        self.app.switch_to_frame(self.app.find("#sandboxed"))
        self.app.wait_for("return document.readyState === 'complete'")
        # Every way a frame of another origin ("null" here) could send a request.
        tried = self.app.execute_async_script("""
            const [messages, done] = arguments;
            (async () => {
                const handlers = window.webkit && window.webkit.messageHandlers;
                const tried = { origin: self.origin, bridge: typeof window.__TOVI__,
                                handler: typeof (handlers && handlers.tovi), replies: [], refused: [] };
                for (const message of messages.map((message) => JSON.stringify(message))) {
                    if (handlers && handlers.tovi) tried.replies.push(await handlers.tovi.postMessage(message));
                    try {
                        top.dispatchEvent(new CustomEvent("__tovi_request", { detail: `frame-1:${message}` }));
                    } catch (error) {
                        tried.refused.push(error.name);
                    }
                    top.postMessage(`frame-1:${message}`, "*");
                    top.postMessage(message, "*");
                }
                return tried;
            })().then(done, (error) => done(String(error)));
        """, messages)
        self.assertEqual(tried, {"origin": "null", "bridge": "undefined", "handler": "undefined", "replies": [],
                                 "refused": ["SecurityError"] * len(messages)})
        self.app.switch_to_parent_frame()

        # A frame of the program's own origin reaches the top page's bridge, and is answered.
        self.app.switch_to_frame(self.app.find("#own"))
        self.app.wait_for("return document.readyState === 'complete'")
        own = self.app.execute_async_script("""
            const done = arguments[0];
            const bridge = parent.__TOVI__;
            Promise.all([bridge.core.invoke("get_settings"), bridge.event.emit("frame-probe", "own")])
                .then(([settings]) => done([self.origin, settings.theme]), (error) => done(String(error)));
        """)
        self.assertEqual(own, ["tovi://localhost", "system"])
        self.app.switch_to_parent_frame()

        # The top page's own emit goes after whatever the frames sent; nothing of theirs ran.
        self.app.invoke("plugin:event|emit", {"event": "frame-probe", "payload": "top"})
        self.assertEqual(self.app.wait_for("return window.frameEvents.includes('top') && window.frameEvents"),
                         ["own", "top"])
        self.assertFalse(os.path.exists(made))
        self.assertIn("ok", self.app.invoke("plugin:fs|mkdir", {"path": made}))
        self.assertTrue(os.path.isdir(made))

    def test_files_are_read_as_bytes(self):
        files = {"empty.bin": b"", "small.bin": bytes(range(256)) * 3, "large.bin": os.urandom(9 << 20)}
        for name, content in files.items():
            with self.subTest(name):
                path = os.path.join(self.data, name)
                with open(path, "wb") as handle:
                    handle.write(content)
                answer = self.app.execute_async_script(READ_BYTES, path, timeout=60)
                self.assertEqual(answer, {"type": "[object Uint8Array]", "length": len(content),
                                          "sha256": hashlib.sha256(content).hexdigest()})
        missing = os.path.join(self.data, "missing.bin")
        self.assertIn("failed to open file", self.app.execute_async_script(READ_BYTES, missing)["error"])
        # Parts of a transfer that is not the page's, or of none, are refused.
        for transfer in ("x", 424242, -1, None):
            self.assertEqual(self.app.invoke("__tovi_bytes_part", {"transfer": transfer}),
                             {"error": "resource id not found"})
        self.assertTrue(self.app.app_alive())


if __name__ == "__main__":
    unittest.main(verbosity=2)

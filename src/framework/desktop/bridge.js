// The page side of the bridge between the interface and the back end, installed in every
// page of the application before the page's own scripts run, as window.__TOVI__.
(function () {
  "use strict";
  if (window.__TOVI__) return;

  // The back end is reached through the bridge's relay in a script world of its own
  // (bridge_relay.js): a request goes to it as an event on this window, "ID:MESSAGE", and its
  // reply comes back as one, "ID:REPLY". Kept privately, so that a page script replacing
  // them later cannot intercept calls.
  const REQUEST_EVENT = "__tovi_request";
  const REPLY_EVENT = "__tovi_reply";
  const sendEvent = EventTarget.prototype.dispatchEvent;
  const RequestEvent = CustomEvent;
  const waitingReplies = new Map();
  let nextRequestId = 1;

  window.addEventListener(REPLY_EVENT, (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    const id = Number(detail.slice(0, colon));
    const resolve = waitingReplies.get(id);
    if (!resolve) return;
    waitingReplies.delete(id);
    resolve(detail.slice(colon + 1));
  });

  function postMessage(message) {
    return new Promise((resolve) => {
      const id = nextRequestId++;
      waitingReplies.set(id, resolve);
      sendEvent.call(window, new RequestEvent(REQUEST_EVENT, { detail: `${id}:${message}` }));
    });
  }

  const callbacks = new Map();
  let nextCallbackId = 1;

  function transformCallback(callback, once) {
    const id = nextCallbackId++;
    callbacks.set(id, { callback, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function bytesFromBase64(text) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let index = 0; index < binary.length; index++) bytes[index] = binary.charCodeAt(index);
    return bytes;
  }

  // Many bytes come in parts, pulled one after another into one array.
  async function pullBytes({ transfer, length }) {
    const bytes = new Uint8Array(length);
    let offset = 0;
    while (offset < length) {
      const part = await postMessage(JSON.stringify({ cmd: "__tovi_bytes_part", args: { transfer } }));
      if (part.startsWith("{")) throw JSON.parse(part).error;
      let written;
      if (typeof bytes.setFromBase64 === "function") {
        written = bytes.subarray(offset).setFromBase64(part).written;
      } else {
        const piece = bytesFromBase64(part);
        bytes.set(piece, offset);
        written = piece.length;
      }
      if (written === 0) throw "the reply's bytes ended early";
      offset += written;
    }
    return bytes;
  }

  async function invoke(cmd, args) {
    const request = { cmd: String(cmd), args: args === undefined || args === null ? {} : args };
    // Sent as JSON text, which the back end reads with a depth limit.
    let message;
    try {
      message = JSON.stringify(request);
    } catch (error) {
      throw `the arguments of ${request.cmd} cannot be sent: ${error && error.message ? error.message : error}`;
    }
    const text = await postMessage(message);
    // A reply is the JSON envelope {"ok": value} or {"error": text}, or else the base64 of
    // bytes (a file's content).
    if (!text.startsWith("{")) return bytesFromBase64(text);
    const reply = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(reply, "bytes")) return pullBytes(reply.bytes);
    if (Object.prototype.hasOwnProperty.call(reply, "error")) throw reply.error;
    return reply.ok === undefined ? null : reply.ok;
  }

  // The bytes of one embedded file as an ArrayBuffer, for what cannot load the program's own
  // addresses (media) or may not (fetch, which the policy keeps off the own origin).
  async function asset(path) {
    const bytes = await invoke("__tovi_asset", { path: String(path) });
    return bytes.buffer;
  }

  // Event listeners live in the page: the back end delivers every event to every window
  // and each page calls its own handlers.
  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextListenerId = 1;

  function listen(event, handler) {
    const name = String(event);
    const id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    const unlisten = () => {
      const forEvent = listeners.get(name);
      if (forEvent) forEvent.delete(id);
    };
    return Promise.resolve(unlisten);
  }

  async function once(event, handler) {
    let unlisten = null;
    unlisten = await listen(event, (message) => {
      unlisten();
      handler(message);
    });
    return unlisten;
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload });
  }

  function dispatchEvent(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const [id, handler] of Array.from(forEvent.entries())) {
      try {
        handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(payload);
  }

  const plugin = (name, command, args) => invoke(`plugin:${name}|${command}`, args);

  // A failed answer is asked for again by the next caller.
  let platformAnswer = null;
  function platform() {
    if (!platformAnswer) {
      platformAnswer = plugin("os", "platform");
      platformAnswer.catch(() => (platformAnswer = null));
    }
    return platformAnswer;
  }
  // Asked for as the page starts, while its own scripts still load and parse, so that an
  // interface that needs the platform before its first render finds the answer there. Not
  // before the next task: the relay's own start-up script may not have run yet.
  setTimeout(platform, 0);

  const api = {
    core: { invoke, transformCallback, unregisterCallback },
    asset,
    event: { listen, once, emit },
    plugin,
    log: {
      // Levels as the log plugin reads them: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
      log: (level, message, location) => plugin("log", "log", { level, message: String(message), location: location || "webview" }),
    },
    os: {
      platform,
      type: () => plugin("os", "os_type"),
      version: () => plugin("os", "version"),
      arch: () => plugin("os", "arch"),
      family: () => plugin("os", "family"),
      exeExtension: () => plugin("os", "exe_extension"),
      locale: () => plugin("os", "locale"),
    },
    __emit: dispatchEvent,
    __callback: runCallback,
  };

  Object.defineProperty(window, "__TOVI__", { value: Object.freeze(api), writable: false, configurable: false });
})();

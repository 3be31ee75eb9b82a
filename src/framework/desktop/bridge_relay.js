// The one script that reaches the bridge's message handler. It runs in the bridge's own
// script world, in the top frame of each page only: the handler exists in that world alone,
// which no script of a page can enter, and no frame but the top one has this script. A page
// hands it a request as an event on its top window, which only scripts of that window's own
// origin can send: the same-origin policy keeps every other frame, sandboxed or foreign, from
// the top window's events.
(function () {
  "use strict";
  const REQUEST_EVENT = "__tovi_request";
  const REPLY_EVENT = "__tovi_reply";
  const channel = window.webkit.messageHandlers.tovi;
  const postMessage = channel.postMessage.bind(channel);

  // A request's detail is "ID:MESSAGE" and its reply's "ID:REPLY": plain text, which goes
  // between the worlds as it is, however large.
  function reply(id, text) {
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: `${id}:${text}` }));
  }

  window.addEventListener(REQUEST_EVENT, (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    if (colon < 0) return;
    const id = detail.slice(0, colon);
    postMessage(detail.slice(colon + 1)).then(
      (text) => reply(id, text),
      (error) => reply(id, JSON.stringify({ error: String(error) })));
  });
})();

// Carries a press on a window's drag region to the back end, which starts the window move.
// Runs in the capture phase so the page's own handlers cannot hide the press, and only for
// presses on the region element itself: a button inside it keeps its click.
(function () {
  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0 || event.detail > 1) return;
    var target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-tovi-drag-region")) return;
    event.preventDefault();
    window.webkit.messageHandlers.toviDragRegion.postMessage([event.screenX, event.screenY]);
  }, true);
})();

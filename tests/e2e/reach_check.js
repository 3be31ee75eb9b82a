// Scrolls the element of arguments[0] into view the way a user would reach it (by the
// scrolling ancestors) and answers how much of it then shows: {shown, height} in pixels,
// after clipping by every ancestor that clips and by the window; null when there is none.
const element = document.querySelector(arguments[0]);
if (!element) return null;
element.scrollIntoView({ block: "nearest", inline: "nearest" });
const rect = element.getBoundingClientRect();
let top = Math.max(rect.top, 0);
let bottom = Math.min(rect.bottom, window.innerHeight);
for (let ancestor = element.parentElement; ancestor; ancestor = ancestor.parentElement) {
  if (getComputedStyle(ancestor).overflowY === "visible") continue;
  const clip = ancestor.getBoundingClientRect();
  top = Math.max(top, clip.top + ancestor.clientTop);
  bottom = Math.min(bottom, clip.top + ancestor.clientTop + ancestor.clientHeight);
}
return { shown: Math.max(0, bottom - top), height: rect.height };

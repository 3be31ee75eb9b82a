// Measures the page as drawn and answers the places where its layout breaks, one line each
// (an empty list when it holds):
// - an element or a line of text whose box leaves a framed ancestor (a card, a tile, a
//   button: anything with a border on all four sides) or the window's width;
// - two lines of text, of different text nodes, whose boxes intersect;
// - a box that leaves the window's height while no ancestor scrolls it into reach.
// Run as a WebDriver script: `return (function () { ...this file... })()`.
const TOLERANCE = 0.5;
const problems = [];
const windowBox = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };

function shown(element) {
  for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.display === "none" || style.visibility === "hidden" || style.opacity === "0") return false;
  }
  return true;
}

function name(node) {
  const element = node.nodeType === 1 ? node : node.parentElement;
  const text = (node.textContent || "").trim().replace(/\s+/g, " ").slice(0, 40);
  const id = element.id ? `#${element.id}` : "";
  const label = element.getAttribute("aria-label");
  return `<${element.tagName.toLowerCase()}${id}${label ? ` "${label}"` : ""}>${text ? ` "${text}"` : ""}`;
}

function box(rect) {
  return `[${Math.round(rect.left)},${Math.round(rect.top)} ${Math.round(rect.right)}x${Math.round(rect.bottom)}]`;
}

function framed(element) {
  const style = getComputedStyle(element);
  return ["Top", "Right", "Bottom", "Left"].every(
    (side) => style[`border${side}Style`] !== "none" && parseFloat(style[`border${side}Width`]) >= 1,
  );
}

function scrolls(element) {
  const style = getComputedStyle(element);
  return /auto|scroll/.test(style.overflowY) && element.scrollHeight > element.clientHeight;
}

function inside(inner, outer) {
  return (
    inner.left >= outer.left - TOLERANCE &&
    inner.right <= outer.right + TOLERANCE &&
    inner.top >= outer.top - TOLERANCE &&
    inner.bottom <= outer.bottom + TOLERANCE
  );
}

// Every box checked against its framed ancestors and the window.
function checkBox(node, rect, from) {
  if (rect.width <= 0 || rect.height <= 0) return;
  let scrolled = false;
  for (let ancestor = from; ancestor && ancestor !== document.documentElement; ancestor = ancestor.parentElement) {
    if (framed(ancestor) && !inside(rect, ancestor.getBoundingClientRect())) {
      problems.push(`${name(node)} ${box(rect)} leaves ${name(ancestor)} ${box(ancestor.getBoundingClientRect())}`);
      break;
    }
    if (scrolls(ancestor)) scrolled = true;
  }
  if (rect.left < windowBox.left - TOLERANCE || rect.right > windowBox.right + TOLERANCE)
    problems.push(`${name(node)} ${box(rect)} leaves the window's width ${windowBox.right}`);
  if (!scrolled && (rect.top < windowBox.top - TOLERANCE || rect.bottom > windowBox.bottom + TOLERANCE))
    problems.push(`${name(node)} ${box(rect)} leaves the window's height ${windowBox.bottom} out of any scroll's reach`);
}

const root = document.getElementById("root");
for (const element of root.querySelectorAll("*")) {
  if (!shown(element)) continue;
  checkBox(element, element.getBoundingClientRect(), element.parentElement);
}

const lines = [];
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  if (!node.textContent.trim() || !shown(node.parentElement)) continue;
  const range = document.createRange();
  range.selectNodeContents(node);
  for (const rect of range.getClientRects()) {
    if (rect.width <= 0 || rect.height <= 0) continue;
    checkBox(node, rect, node.parentElement);
    lines.push({ node, rect });
  }
}
for (let a = 0; a < lines.length; a++) {
  for (let b = a + 1; b < lines.length; b++) {
    const first = lines[a];
    const second = lines[b];
    if (first.node === second.node) continue;
    const wide = Math.min(first.rect.right, second.rect.right) - Math.max(first.rect.left, second.rect.left);
    const high = Math.min(first.rect.bottom, second.rect.bottom) - Math.max(first.rect.top, second.rect.top);
    if (wide > 1 && high > 1)
      problems.push(`${name(first.node)} ${box(first.rect)} overlaps ${name(second.node)} ${box(second.rect)}`);
  }
}
return problems;

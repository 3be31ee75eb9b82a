// Measures the page as drawn and answers the places where its layout breaks, one line each
// (an empty list when it holds):
// - an element or a line of text whose box leaves a framed ancestor (a card, a tile, a
//   button: anything with a border on all four sides) or the window's width;
// - two lines of text, of different text nodes, whose boxes intersect;
// - a box that leaves the window's height while no ancestor scrolls it into reach;
// - an area that scrolls inside another one that scrolls too (two scroll bars for one page);
// - an icon squeezed out of its drawing's proportions, or touching a line of text beside it;
// - a line of text that holds nothing but punctuation (a label broken away from its dot);
// - a row whose first line leads with an icon and whose later blocks start where its text
//   does (a hanging indent), while a part of the first line wraps back under the icon.
// What an ancestor cuts off on purpose (beyond the edge of a scrolling area, the lines past
// a clamp) is out of sight, and is measured only against what shares that cut.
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

function cutsOff(element) {
  const style = getComputedStyle(element);
  if (/auto|scroll/.test(style.overflowY)) return true;
  return style.overflowY === "hidden" && !!style.webkitLineClamp && style.webkitLineClamp !== "none";
}

// The part of `rect` within the inner height of `element`.
function cut(rect, element) {
  const edge = element.getBoundingClientRect();
  const top = Math.max(rect.top, edge.top + element.clientTop);
  const bottom = Math.min(rect.bottom, edge.top + element.clientTop + element.clientHeight);
  return { left: rect.left, right: rect.right, width: rect.width, top, bottom, height: bottom - top };
}

function inside(inner, outer) {
  return (
    inner.left >= outer.left - TOLERANCE &&
    inner.right <= outer.right + TOLERANCE &&
    inner.top >= outer.top - TOLERANCE &&
    inner.bottom <= outer.bottom + TOLERANCE
  );
}

// Every box checked against its framed ancestors and the window. Answers the box, the part
// of it that can be seen (null when it is out of sight, reached by scrolling) and the
// innermost ancestor that cuts it off (null for none).
function checkBox(node, rect, from) {
  if (rect.width <= 0 || rect.height <= 0) return null;
  let scrolled = false;
  let seen = rect;
  let context = null;
  for (let ancestor = from; ancestor && ancestor !== document.documentElement; ancestor = ancestor.parentElement) {
    if (cutsOff(ancestor)) {
      seen = cut(seen, ancestor);
      context = context || ancestor;
      if (seen.height <= 0) return { rect, seen: null, context };
    }
    if (framed(ancestor) && !inside(seen, ancestor.getBoundingClientRect())) {
      problems.push(`${name(node)} ${box(seen)} leaves ${name(ancestor)} ${box(ancestor.getBoundingClientRect())}`);
      break;
    }
    if (scrolls(ancestor)) scrolled = true;
  }
  if (rect.left < windowBox.left - TOLERANCE || rect.right > windowBox.right + TOLERANCE)
    problems.push(`${name(node)} ${box(rect)} leaves the window's width ${windowBox.right}`);
  if (!scrolled && (seen.top < windowBox.top - TOLERANCE || seen.bottom > windowBox.bottom + TOLERANCE))
    problems.push(`${name(node)} ${box(seen)} leaves the window's height ${windowBox.bottom} out of any scroll's reach`);
  return { rect, seen, context };
}

// Two measured boxes as they meet: whole where the same ancestor cuts both off, else as seen
// (null when one of them is out of sight).
function meeting(first, second) {
  if (first.context === second.context) return [first.rect, second.rect];
  return first.seen && second.seen ? [first.seen, second.seen] : null;
}

const gap = (a, b) => Math.max(a.left - b.right, b.left - a.right);
const rise = (a, b) => Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);

const root = document.getElementById("root");
const icons = [];
for (const element of root.querySelectorAll("*")) {
  if (!shown(element)) continue;
  const measured = checkBox(element, element.getBoundingClientRect(), element.parentElement);
  if (measured && element.tagName.toLowerCase() === "svg" && element.hasAttribute("viewBox"))
    icons.push({ node: element, ...measured });
}

const lines = [];
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  if (!node.textContent.trim() || !shown(node.parentElement)) continue;
  const range = document.createRange();
  range.selectNodeContents(node);
  for (const rect of range.getClientRects()) {
    const measured = checkBox(node, rect, node.parentElement);
    if (measured) lines.push({ node, ...measured });
  }
}
for (let a = 0; a < lines.length; a++) {
  for (let b = a + 1; b < lines.length; b++) {
    if (lines[a].node === lines[b].node) continue;
    const met = meeting(lines[a], lines[b]);
    if (!met) continue;
    const [first, second] = met;
    const wide = Math.min(first.right, second.right) - Math.max(first.left, second.left);
    if (wide > 1 && rise(first, second) > 1)
      problems.push(`${name(lines[a].node)} ${box(first)} overlaps ${name(lines[b].node)} ${box(second)}`);
  }
}

// Two scroll bars side by side: the inner area and the one around it both scroll.
const scrolling = [...root.querySelectorAll("*")].filter((element) => shown(element) && scrolls(element));
for (const inner of scrolling) {
  for (const outer of scrolling) {
    if (outer !== inner && outer.contains(inner))
      problems.push(`${name(inner)} scrolls inside ${name(outer)}, which scrolls too`);
  }
}

// Icons keep the proportions they are drawn in, and a little air from the text beside them.
for (const icon of icons) {
  const [, , width, height] = icon.node.getAttribute("viewBox").split(/[\s,]+/).map(Number);
  if (width > 0 && height > 0 && Math.abs(icon.rect.width - (icon.rect.height * width) / height) > 1)
    problems.push(`${name(icon.node)} ${box(icon.rect)} is squeezed out of its ${width}x${height} drawing`);
  for (const line of lines) {
    const met = meeting(icon, line);
    if (!met) continue;
    const [drawn, text] = met;
    if (rise(drawn, text) > 1 && gap(drawn, text) < 2)
      problems.push(`${name(icon.node)} ${box(drawn)} touches ${name(line.node)} ${box(text)}`);
  }
}

// The lines of a text that breaks over several, from the boxes of its characters.
function lineTexts(node) {
  const found = new Map();
  const range = document.createRange();
  for (let index = 0; index < node.textContent.length; index++) {
    range.setStart(node, index);
    range.setEnd(node, index + 1);
    const rect = range.getBoundingClientRect();
    if (rect.width <= 0 && rect.height <= 0) continue;
    const top = Math.round(rect.top);
    found.set(top, (found.get(top) || "") + node.textContent[index]);
  }
  return [...found.values()];
}
const lineCount = new Map();
for (const { node } of lines) lineCount.set(node, (lineCount.get(node) || 0) + 1);
for (const [node, count] of lineCount) {
  if (count < 2) continue;
  for (const text of lineTexts(node)) {
    if (text.trim() && !/[\p{L}\p{N}]/u.test(text))
      problems.push(`${name(node)} breaks, leaving "${text.trim()}" on a line of its own`);
  }
}

// A hanging indent: the first line of a row leads with an icon, the blocks below it start
// where its text does, and whatever of the first line wraps must start there too.
function contentLeft(element) {
  const style = getComputedStyle(element);
  return element.getBoundingClientRect().left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
}
for (const row of root.querySelectorAll("*")) {
  const [first, ...rest] = [...row.children].filter(shown);
  if (!first || !rest.length || !shown(row)) continue;
  const style = getComputedStyle(first);
  if (!/flex/.test(style.display) || style.flexWrap !== "wrap") continue;
  const icon = first.querySelector("svg");
  const edge = contentLeft(row);
  if (!icon || icon.getBoundingClientRect().left > edge + TOLERANCE) continue;
  const indents = rest.map((block) => contentLeft(block) - edge);
  if (indents.some((indent) => indent <= 1)) continue;
  const indent = edge + Math.min(...indents);
  const below = icon.getBoundingClientRect().bottom;
  const reported = new Set();
  for (const part of first.querySelectorAll("*")) {
    if (!shown(part) || [...reported].some((outer) => outer.contains(part))) continue;
    const rect = part.getBoundingClientRect();
    if (rect.width <= 0 || rect.height <= 0 || rect.top < below - TOLERANCE || rect.left >= indent - TOLERANCE) continue;
    reported.add(part);
    problems.push(`${name(part)} ${box(rect)} wraps back under the row's icon, out of line with its indent at ${Math.round(indent)}`);
  }
}
return problems;

"""A small line plot written as PNG with the standard library only: axes with ticks and
numbers, one line a series through its medians, a bar from low to high at each point, and
a legend. The letters come from a 3x5 pixel font drawn at a scale."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))

from harness.screenshot import _png  # noqa: E402

# 3x5 glyphs, one string of three characters a row.
FONT = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
    ".": ["...", "...", "...", "...", ".#."], "-": ["...", "...", "###", "...", "..."],
    " ": ["...", "...", "...", "...", "..."], "A": [".#.", "#.#", "###", "#.#", "#.#"],
    "C": ["###", "#..", "#..", "#..", "###"], "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"], "G": ["###", "#..", "#.#", "#.#", "###"],
    "H": ["#.#", "#.#", "###", "#.#", "#.#"], "I": ["###", ".#.", ".#.", ".#.", "###"],
    "L": ["#..", "#..", "#..", "#..", "###"], "N": ["##.", "#.#", "#.#", "#.#", "#.#"],
    "O": ["###", "#.#", "#.#", "#.#", "###"], "P": ["###", "#.#", "###", "#..", "#.."],
    "R": ["##.", "#.#", "##.", "#.#", "#.#"], "S": ["###", "#..", "###", "..#", "###"],
    "T": ["###", ".#.", ".#.", ".#.", ".#."], "V": ["#.#", "#.#", "#.#", "#.#", ".#."],
    "W": ["#.#", "#.#", "#.#", "###", "#.#"], "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "Y": ["#.#", "#.#", ".#.", ".#.", ".#."], "M": ["#.#", "###", "###", "#.#", "#.#"],
    "B": ["##.", "#.#", "##.", "#.#", "##."], "F": ["###", "#..", "##.", "#..", "#.."],
    "K": ["#.#", "#.#", "##.", "#.#", "#.#"], "U": ["#.#", "#.#", "#.#", "#.#", "###"],
}
COLOURS = [(200, 40, 40), (40, 90, 200), (30, 150, 60), (200, 130, 0)]
BLACK, GREY, WHITE = (0, 0, 0), (215, 215, 215), (255, 255, 255)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [bytearray(WHITE * width) for _ in range(height)]

    def dot(self, x, y, colour):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][3 * x:3 * x + 3] = bytes(colour)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(int(y0), int(y1) + 1):
            for x in range(int(x0), int(x1) + 1):
                self.dot(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, thick=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for step in range(steps + 1):
            t = step / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            self.rect(x - thick // 2, y - thick // 2, x + thick // 2, y + thick // 2, colour)

    def text(self, x, y, text, colour=BLACK, scale=2, vertical=False):
        """Draws `text` with its top left corner at (x, y); vertical text reads upwards."""
        for index, char in enumerate(text.upper()):
            glyph = FONT.get(char, FONT[" "])
            for row, bits in enumerate(glyph):
                for column, bit in enumerate(bits):
                    if bit != "#":
                        continue
                    if vertical:
                        px, py = x + row * scale, y - (index * 4 + column) * scale
                    else:
                        px, py = x + (index * 4 + column) * scale, y + row * scale
                    self.rect(px, py, px + scale - 1, py + scale - 1, colour)

    def png(self):
        return _png(self.width, self.height, [bytes(row) for row in self.pixels])


def text_width(text, scale=2):
    return len(text) * 4 * scale


def nice_step(span, ticks=5):
    raw = span / ticks
    magnitude = 10 ** math.floor(math.log10(raw)) if raw > 0 else 1
    for factor in (1, 2, 2.5, 5, 10):
        if raw <= factor * magnitude:
            return factor * magnitude
    return 10 * magnitude


def label(value):
    return f"{value:g}" if abs(value) >= 1 or value == 0 else f"{value:.2f}".rstrip("0")


def write_plot(path, series, x_label="X", y_label="Y", width=720, height=480):
    """`series`: {name: [(x, median, low, high), ...]}; writes the PNG to `path`."""
    points = [p for values in series.values() for p in values]
    x_max = max(p[0] for p in points)
    y_max = max(p[3] for p in points) * 1.1 or 1
    x_step, y_step = nice_step(x_max), nice_step(y_max)
    x_top = math.ceil(x_max / x_step) * x_step
    y_top = math.ceil(y_max / y_step) * y_step
    left, right, top, bottom = 80, width - 30, 30, height - 60
    to_x = lambda x: left + (right - left) * x / x_top  # noqa: E731
    to_y = lambda y: bottom - (bottom - top) * y / y_top  # noqa: E731

    canvas = Canvas(width, height)
    value = 0.0
    while value <= y_top + 1e-9:
        y = to_y(value)
        canvas.line(left, y, right, y, GREY)
        canvas.line(left - 6, y, left, y, BLACK)
        text = label(value)
        canvas.text(left - 10 - text_width(text), y - 5, text)
        value += y_step
    value = 0.0
    while value <= x_top + 1e-9:
        x = to_x(value)
        canvas.line(x, bottom, x, bottom + 6, BLACK)
        text = label(value)
        canvas.text(x - text_width(text) / 2, bottom + 12, text)
        value += x_step
    canvas.line(left, top, left, bottom, BLACK, 2)
    canvas.line(left, bottom, right, bottom, BLACK, 2)
    canvas.text((left + right - text_width(x_label)) / 2, height - 24, x_label)
    canvas.text(20, (top + bottom + text_width(y_label)) / 2, y_label, vertical=True)

    for index, (name, values) in enumerate(series.items()):
        colour = COLOURS[index % len(COLOURS)]
        values = sorted(values)
        for (x0, m0, _, _), (x1, m1, _, _) in zip(values, values[1:]):
            canvas.line(to_x(x0), to_y(m0), to_x(x1), to_y(m1), colour, 2)
        for x, median, low, high in values:
            cx = to_x(x)
            canvas.line(cx, to_y(low), cx, to_y(high), colour)
            canvas.line(cx - 5, to_y(low), cx + 5, to_y(low), colour)
            canvas.line(cx - 5, to_y(high), cx + 5, to_y(high), colour)
            canvas.rect(cx - 4, to_y(median) - 4, cx + 4, to_y(median) + 4, colour)
        legend_y = top + 8 + index * 20
        canvas.rect(left + 16, legend_y, left + 28, legend_y + 10, colour)
        canvas.text(left + 36, legend_y, name)
    with open(path, "wb") as handle:
        handle.write(canvas.png())

"""The game's picture as the end-to-end tests read it back: RGB pictures,
their differences, text read with the game's own 8 x 8 glyphs, and the
headless runtime's pictures for the same date and keys (racer_expected).
The sizes, colours and regions come from tests/support/picture_table.json,
which the page's tests (tests/web/harness.mjs) read too."""

import json
import os
import subprocess

from checks import check

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "support", "picture_table.json")) as _table_file:
    TABLE = json.load(_table_file)

WIDTH, HEIGHT = TABLE["width"], TABLE["height"]   # the game's picture
CELL = TABLE["cell"]                              # text cells are 8 x 8 pixels

# Palette colours the tests look for.
_colours = {name: tuple(rgb) for name, rgb in TABLE["colours"].items()}
BLACK = _colours["black"]
BLUE = _colours["blue"]
GREEN = _colours["green"]
LIGHT_GREY = _colours["light_grey"]
DARK_GREY = _colours["dark_grey"]
LIGHT_BLUE = _colours["light_blue"]
WHITE = _colours["white"]

# Regions of the race that depend on the random numbers or the moment of the
# read-back, left out of exact comparisons: the road with the cars and the
# "You are winning!/losing." row.
ROAD_ROWS = tuple(TABLE["road_rows"])
STATUS_ROWS = tuple(TABLE["status_rows"])
# The menu's cursor car is wiped and put again in every pass of the menu, so a
# read-back may catch it either way.
MENU_CURSORS = [tuple(r) for r in TABLE["menu_cursors"]]


class Picture:
    """An RGB picture, rows from the top."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def from_ppm(blob):
        # P6, width, height, maximum value, then the pixels.
        fields = []
        pos = 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos)
                continue
            end = pos
            while not blob[end:end + 1].isspace():
                end += 1
            fields.append(blob[pos:end])
            pos = end
        pos += 1
        check(fields[0] == b"P6" and fields[3] == b"255", "not an 8-bit PPM picture")
        width, height = int(fields[1]), int(fields[2])
        return Picture(width, height, blob[pos:pos + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(self.data))

    def row(self, y, x0=0, x1=None):
        """Row `y`'s pixels from column x0 to x1 - 1 as RGB bytes."""
        start = (y * self.width + x0) * 3
        return self.data[start:start + ((self.width if x1 is None else x1) - x0) * 3]

    def region_colours(self, x0, y0, x1, y1):
        colours = set()
        for y in range(y0, y1):
            line = self.row(y, x0, x1)
            colours.update(zip(line[0::3], line[1::3], line[2::3]))
        return colours


def differences(actual, expected, skip_rects=(), skip_rows=(), first_only=False):
    """Pixels where `actual` differs from `expected`, outside the skipped areas
    (only the first one found with `first_only`)."""
    if (actual.width, actual.height) != (expected.width, expected.height):
        return [("size", (actual.width, actual.height), (expected.width, expected.height))]
    found = []
    for y in range(expected.height):
        if any(r0 <= y < r1 for r0, r1 in skip_rows) or actual.row(y) == expected.row(y):
            continue
        for x in range(expected.width):
            if any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in skip_rects):
                continue
            a, e = actual.pixel(x, y), expected.pixel(x, y)
            if a != e:
                found.append(((x, y), a, e))
                if first_only:
                    return found
    return found


class Font:
    """The code page 437 8 x 8 glyphs the game prints with, from the same file."""

    def __init__(self, path):
        with open(path) as f:
            rows = [line.strip() for line in f if line.strip()]
        self.glyphs = [bytes.fromhex(r) for r in rows]
        self.by_bitmap = {}
        for code in [32] + list(range(33, 127)) + list(range(256)):
            self.by_bitmap.setdefault(self.glyphs[code], chr(code))

    def read(self, picture, x, y, count, foreground, background):
        """Reads `count` cells from (x, y): glyph pixels `foreground`, the rest
        `background`; a cell with any other colour reads as '?'."""
        text = ""
        for cell in range(count):
            bitmap = bytearray()
            clean = True
            for gy in range(CELL):
                bits = 0
                for gx in range(CELL):
                    colour = picture.pixel(x + cell * CELL + gx, y + gy)
                    bits <<= 1
                    if colour == foreground:
                        bits |= 1
                    elif colour != background:
                        clean = False
                bitmap.append(bits)
            text += self.by_bitmap.get(bytes(bitmap), "?") if clean else "?"
        return text

    def read_row(self, picture, row, count=40):
        """Text row `row` (from 1) of the game's text grid: white on black."""
        return self.read(picture, 0, (row - 1) * CELL, count, WHITE, BLACK)


class Expected:
    """Pictures of the headless runtime for the same date and keys."""

    def __init__(self, args, work):
        self.args, self.work, self.cache = args, work, {}

    def picture(self, when, *keys):
        name = (when,) + keys
        if name not in self.cache:
            out = os.path.join(self.work, "expected-%d.ppm" % len(self.cache))
            date, time_of_day = when.split()
            subprocess.run([os.path.join(self.args.bin, "racer_expected"), date, time_of_day, out] + list(keys),
                           check=True, stdin=subprocess.DEVNULL)
            with open(out, "rb") as f:
                self.cache[name] = Picture.from_ppm(f.read())
        return self.cache[name]

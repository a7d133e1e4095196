#!/usr/bin/python3
"""Checks the game's icons: every PNG size and the SVG show the same small
picture, the blue car with its grey wheels, scaled up nearest neighbour, 2:1,
centred on a transparent square.

    icons.py PNG_OR_SVG...      (a PNG's size is read from the file)

Used by check_package.py on the installed icons, and by ctest on the icons a
build draws.
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

BLUE = (0, 0, 170)         # the default palette's colour 1, the car's body
LIGHT_GREY = (170, 170, 170)  # colour 7, its wheels
CAR_COLOURS = {BLUE, LIGHT_GREY}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class IconFault(Exception):
    pass


def check(condition, message):
    if not condition:
        raise IconFault(message)


def read_png(path):
    """The picture as rows of RGBA tuples. Reads the 8-bit indexed and RGB(A)
    PNGs without interlacing, every filter type."""
    with open(path, "rb") as f:
        blob = f.read()
    check(blob.startswith(PNG_SIGNATURE), "%s: not a PNG file" % path)
    pos, chunks = len(PNG_SIGNATURE), []
    while pos < len(blob):
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        data = blob[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", blob[pos + 8 + length:pos + 12 + length])
        check(zlib.crc32(kind + data) == crc, "%s: bad CRC in chunk %s" % (path, kind))
        chunks.append((kind, data))
        pos += 12 + length
    check(chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND", "%s: chunks out of order" % path)
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    check(depth == 8 and interlace == 0 and colour_type in (2, 3, 6),
          "%s: depth %d, colour type %d, interlace %d not read here" % (path, depth, colour_type, interlace))
    palette, alpha = [], []
    for kind, data in chunks:
        if kind == b"PLTE":
            palette = [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]
        elif kind == b"tRNS":
            alpha = list(data)
    raw = zlib.decompress(b"".join(data for kind, data in chunks if kind == b"IDAT"))
    channels = {2: 3, 3: 1, 6: 4}[colour_type]
    stride = width * channels
    check(len(raw) == height * (stride + 1), "%s: %d bytes of image data for %d x %d" % (path, len(raw), width, height))
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upper_left)) & 0xFF
            else:
                check(kind == 0, "%s: unknown filter %d" % (path, kind))
        previous = line
        if colour_type == 3:
            check(max(line) < len(palette), "%s: index past the palette" % path)
            rows.append([palette[i] + (alpha[i] if i < len(alpha) else 255,) for i in line])
        else:
            rows.append([tuple(line[x:x + channels]) + ((255,) if channels == 3 else ())
                         for x in range(0, stride, channels)])
    return rows


def car_grid(rows, path):
    """The car's own pixels, from a picture of scaled-up pixels: the opaque
    area must be a whole number of equal square blocks of one colour each;
    returns the grid of block colours (None where transparent) and where the
    opaque area lies."""
    size = len(rows)
    check(all(len(r) == size for r in rows), "%s: not square" % path)
    opaque = [(x, y) for y in range(size) for x in range(size) if rows[y][x][3] != 0]
    check(opaque, "%s: nothing drawn" % path)
    check(all(rows[y][x][3] in (0, 255) for y in range(size) for x in range(size)),
          "%s: partly transparent pixels (not nearest-neighbour scaling)" % path)
    left, right = min(x for x, _ in opaque), max(x for x, _ in opaque)
    top, bottom = min(y for _, y in opaque), max(y for _, y in opaque)
    width, height = right - left + 1, bottom - top + 1
    # The block size: the shortest run of one colour along any row or column
    # of the opaque box.
    runs = []
    for y in range(top, bottom + 1):
        run = 1
        for x in range(left + 1, right + 2):
            if x <= right and rows[y][x] == rows[y][x - 1]:
                run += 1
            else:
                runs.append(run)
                run = 1
    for x in range(left, right + 1):
        run = 1
        for y in range(top + 1, bottom + 2):
            if y <= bottom and rows[y][x] == rows[y - 1][x]:
                run += 1
            else:
                runs.append(run)
                run = 1
    scale = min(runs)
    check(width % scale == 0 and height % scale == 0, "%s: the car is not made of whole %d-pixel blocks" % (path, scale))
    grid = []
    for by in range(height // scale):
        line = []
        for bx in range(width // scale):
            block = {rows[top + by * scale + j][left + bx * scale + i]
                     for j in range(scale) for i in range(scale)}
            check(len(block) == 1, "%s: block (%d, %d) is not one colour" % (path, bx, by))
            colour = block.pop()
            line.append(colour[:3] if colour[3] else None)
        grid.append(line)
    return grid, (left, top, width, height)


def check_png(path):
    rows = read_png(path)
    size = len(rows)
    grid, (left, top, width, height) = car_grid(rows, path)
    check(width == 2 * height, "%s: the car is %d x %d, not 2:1" % (path, width, height))
    check(width > size * 9 // 10, "%s: the car fills %d of %d pixels across" % (path, width, size))
    check(abs(left - (size - left - width)) <= 1 and abs(top - (size - top - height)) <= 1,
          "%s: the car is not centred (at %d, %d, %d x %d)" % (path, left, top, width, height))
    return grid


def read_svg(path):
    """The SVG's one-unit squares as a grid of colours, cut to the drawn box."""
    root = ElementTree.parse(path).getroot()
    check(root.tag.endswith("svg"), "%s: not an SVG picture" % path)
    view = [float(v) for v in root.get("viewBox").split()]
    check(view[2] == view[3], "%s: the view is not square" % path)
    squares = {}
    for rect in root.iter():
        if rect.tag.endswith("rect"):
            check(rect.get("width") == "1" and rect.get("height") == "1", "%s: a square is not one unit" % path)
            fill = rect.get("fill").lstrip("#")
            squares[(int(rect.get("x")), int(rect.get("y")))] = tuple(int(fill[i:i + 2], 16) for i in (0, 2, 4))
    check(squares, "%s: nothing drawn" % path)
    xs = [x for x, _ in squares]
    ys = [y for _, y in squares]
    check(min(xs) == view[2] - 1 - max(xs) and abs(min(ys) - (view[3] - 1 - max(ys))) <= 1,
          "%s: the car is not centred" % path)
    return [[squares.get((x, y)) for x in range(min(xs), max(xs) + 1)] for y in range(min(ys), max(ys) + 1)]


def check_icons(paths):
    """Checks every icon and that all show the same car; returns that car."""
    check(paths, "no icons given")
    grids = {}
    for path in paths:
        grids[path] = read_svg(path) if path.endswith(".svg") else check_png(path)
    first_path, car = next(iter(grids.items()))
    for path, grid in grids.items():
        check(grid == car, "%s shows another picture than %s" % (path, first_path))
    colours = [c for line in car for c in line if c is not None]
    check(set(colours) <= CAR_COLOURS, "the car has colours %s besides blue and grey" % (set(colours) - CAR_COLOURS))
    check(colours.count(BLUE) > len(colours) // 2, "the car is not mostly blue")
    check(LIGHT_GREY in car[-1] and BLUE not in car[-1], "the bottom row is not the grey wheels")
    return car


def main():
    try:
        car = check_icons(sys.argv[1:])
    except IconFault as fault:
        print("FAILED: %s" % fault)
        return 1
    for line in car:
        print("".join("#" if c == BLUE else "o" if c == LIGHT_GREY else "." for c in line))
    print("%d icons show the blue car" % len(sys.argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

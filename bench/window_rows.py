"""A fast read-back of a few rows of a window, for timing what reaches the
screen from outside the program: one XGetSubImage into an image kept between
reads, on the end-to-end tests' window reader's connection (well under a
millisecond for a band of rows).
"""

import ctypes

from checks import check
from window_reader import ALL_PLANES, BYTES_PER_PIXEL, XImage, Z_PIXMAP, WindowReader, check_pixel_layout


class WindowRows:
    """Reads rows `top` to `bottom` - 1 of a window, `width` pixels from its
    left edge, on a connection of its own."""

    def __init__(self, display, window, width, top, bottom):
        # The reader's library counts X errors for the whole process (a
        # window that went away while being read) instead of ending it.
        self.reader = WindowReader(display)
        self.x11 = x11 = self.reader.x11
        x11.XGetSubImage.restype = ctypes.POINTER(XImage)
        x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(XImage),
                                     ctypes.c_int, ctypes.c_int]
        self.width, self.top, self.height = width, top, bottom - top
        self.window = int(window)
        self.display = self.reader.display
        self.image = x11.XGetImage(self.display, self.window, 0, top, width, self.height, ALL_PLANES, Z_PIXMAP)
        check(bool(self.image), "cannot read the window back")
        check_pixel_layout(self.image.contents)
        self.bytes_per_line = self.image.contents.bytes_per_line

    def close(self):
        if self.image:
            self.x11.XDestroyImage(self.image)
            self.image = None
        self.reader.close()

    def read(self):
        """The rows as they are now: {y: (reds, greens, blues)}, each a bytes
        of `width` values; None when the window cannot be read."""
        errors = WindowReader.errors
        got = self.x11.XGetSubImage(self.display, self.window, 0, self.top, self.width, self.height, ALL_PLANES,
                                    Z_PIXMAP, self.image, 0, 0)
        if not got or WindowReader.errors != errors:
            return None
        blob = ctypes.string_at(self.image.contents.data, self.bytes_per_line * self.height)
        rows = {}
        for n in range(self.height):
            line = blob[n * self.bytes_per_line:n * self.bytes_per_line + self.width * BYTES_PER_PIXEL]
            rows[self.top + n] = (line[2::4], line[1::4], line[0::4])
        return rows


def columns_of(row, colour):
    """The columns of `row` (as WindowRows.read gives it) in RGB `colour`."""
    reds, greens, blues = row
    r, g, b = colour
    return [x for x in range(len(reds)) if reds[x] == r and greens[x] == g and blues[x] == b]

"""A fast read-back of a few rows of a window, for timing what reaches the
screen from outside the program: one XGetSubImage into an image kept between
reads, through libX11 with ctypes (ImageMagick's `import` takes 100 ms and
more a picture; this takes well under a millisecond for a band of rows).
"""

import ctypes
import ctypes.util

from e2e import check

Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(-1).value   # Xlib's AllPlanes, ~0UL
LSB_FIRST = 0
# The only layout read here: 32 bits a pixel, blue in the lowest byte.
BYTES_PER_PIXEL = 4
RED_MASK, GREEN_MASK, BLUE_MASK = 0xFF0000, 0x00FF00, 0x0000FF


class XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, as far as they are read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class WindowRows:
    """Reads rows `top` to `bottom` - 1 of a window, `width` pixels from its
    left edge, on a connection of its own."""

    def __init__(self, display, window, width, top, bottom):
        self.x11 = x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetSubImage.restype = ctypes.POINTER(XImage)
        x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(XImage),
                                     ctypes.c_int, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler.argtypes = [ERROR_HANDLER]
        # Xlib's own handler ends the process on an error (a window that went
        # away while being read); count it instead, and let the read fail.
        self.errors = 0
        self._on_error = ERROR_HANDLER(self._count_error)
        x11.XSetErrorHandler(self._on_error)

        self.width, self.top, self.height = width, top, bottom - top
        self.window = int(window)
        self.display = x11.XOpenDisplay(display.encode())
        check(self.display, "cannot open the X display %s for reading the window" % display)
        self.image = x11.XGetImage(self.display, self.window, 0, top, width, self.height, ALL_PLANES, Z_PIXMAP)
        check(bool(self.image), "cannot read the window back")
        i = self.image.contents
        check(i.bits_per_pixel == 32 and i.byte_order == LSB_FIRST
              and (i.red_mask, i.green_mask, i.blue_mask) == (RED_MASK, GREEN_MASK, BLUE_MASK),
              "unexpected window pixel layout: %d bits, byte order %d" % (i.bits_per_pixel, i.byte_order))
        self.bytes_per_line = i.bytes_per_line

    def _count_error(self, display, event):
        self.errors += 1
        return 0

    def close(self):
        if self.image:
            self.x11.XDestroyImage(self.image)
            self.image = None
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def read(self):
        """The rows as they are now: {y: (reds, greens, blues)}, each a bytes
        of `width` values; None when the window cannot be read."""
        errors = self.errors
        got = self.x11.XGetSubImage(self.display, self.window, 0, self.top, self.width, self.height, ALL_PLANES,
                                    Z_PIXMAP, self.image, 0, 0)
        if not got or self.errors != errors:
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

"""Reading a window back from an X server through libX11 (XGetImage), and
asking its window manager to close it as a player does."""

import ctypes
import ctypes.util

from checks import TestFailure, check
from pictures import Picture


Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(-1).value   # Xlib's AllPlanes, ~0UL
LSB_FIRST = 0
# The only layout read here, Xvfb's at depth 24: 32 bits a pixel, blue in the lowest byte.
BYTES_PER_PIXEL = 4
PIXEL_MASKS = (0xFF0000, 0x00FF00, 0x0000FF)


class XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, as far as they are read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    """The leading fields of Xlib's XWindowAttributes, then room for the rest."""
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("rest", ctypes.c_byte * 256)]


class XClientMessageEvent(ctypes.Structure):
    """Xlib's XClientMessageEvent with 32-bit data, padded to an XEvent's size."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


CLIENT_MESSAGE = 33                              # X's ClientMessage event type
SUBSTRUCTURE_MASKS = (1 << 19) | (1 << 20)       # SubstructureNotifyMask | SubstructureRedirectMask
CLOSE_SOURCE_PAGER = 2                           # the request comes from a pager or tool, as wmctrl's


X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def check_pixel_layout(image):
    """Fails unless `image` (an XImage) has the one layout read here."""
    check(image.bits_per_pixel == 8 * BYTES_PER_PIXEL and image.byte_order == LSB_FIRST
          and (image.red_mask, image.green_mask, image.blue_mask) == PIXEL_MASKS,
          "unexpected window pixel layout: %d bits, byte order %d" % (image.bits_per_pixel, image.byte_order))


class WindowReader:
    """Reads windows of one X display back as Pictures, on a connection of
    its own. A window that is gone, unmapped or being resized reads as None
    (Xlib's default handler would end the process on such an error)."""

    _x11 = None
    # Errors on any connection of the process: Xlib has one handler for all.
    errors = 0

    @classmethod
    def _library(cls):
        if cls._x11 is None:
            x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
            x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
            x11.XGetImage.restype = ctypes.POINTER(XImage)
            x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
            x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
            x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            x11.XInternAtom.restype = ctypes.c_ulong
            x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            x11.XDefaultRootWindow.restype = ctypes.c_ulong
            x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                       ctypes.POINTER(XClientMessageEvent)]
            x11.XSetErrorHandler.restype = ctypes.c_void_p
            x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
            cls._on_error = X_ERROR_HANDLER(cls._count_error)
            x11.XSetErrorHandler(cls._on_error)
            cls._x11 = x11
        return cls._x11

    @classmethod
    def _count_error(cls, display, event):
        cls.errors += 1
        return 0

    def __init__(self, display):
        self.x11 = self._library()
        self.display = self.x11.XOpenDisplay(display.encode())
        check(self.display, "cannot open the X display %s for reading windows" % display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def ask_to_close(self, window):
        """Asks the window manager to close `window`, as wmctrl -c does: a
        _NET_CLOSE_WINDOW message to the root window (openbox then sends the
        program WM_DELETE_WINDOW). In this process, so the close follows the
        last read-back within a millisecond."""
        event = XClientMessageEvent(type=CLIENT_MESSAGE, send_event=1, display=self.display, window=int(window),
                                    message_type=self.x11.XInternAtom(self.display, b"_NET_CLOSE_WINDOW", 0),
                                    format=32)
        event.data[1] = CLOSE_SOURCE_PAGER
        root = self.x11.XDefaultRootWindow(self.display)
        check(self.x11.XSendEvent(self.display, root, 0, SUBSTRUCTURE_MASKS, ctypes.byref(event)),
              "cannot send the close request")
        self.x11.XSync(self.display, 0)

    def read(self, window, top=0, rows=None):
        """The window's picture (rows `top` to `top + rows` - 1 when given), or None."""
        errors = WindowReader.errors
        attributes = XWindowAttributes()
        if not self.x11.XGetWindowAttributes(self.display, int(window), ctypes.byref(attributes)):
            return None
        width, height = attributes.width, attributes.height if rows is None else rows
        if width <= 0 or height <= 0 or WindowReader.errors != errors:
            return None
        image = self.x11.XGetImage(self.display, int(window), 0, top, width, height, ALL_PLANES, Z_PIXMAP)
        self.x11.XSync(self.display, 0)
        if not image or WindowReader.errors != errors:
            if image:
                self.x11.XDestroyImage(image)
            return None
        try:
            i = image.contents
            check_pixel_layout(i)
            blob = ctypes.string_at(i.data, i.bytes_per_line * height)
        finally:
            self.x11.XDestroyImage(image)
        line = width * BYTES_PER_PIXEL
        if i.bytes_per_line != line:
            blob = b"".join(blob[y * i.bytes_per_line:y * i.bytes_per_line + line] for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = blob[2::4], blob[1::4], blob[0::4]
        return Picture(width, height, bytes(rgb))

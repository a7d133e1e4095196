#!/usr/bin/python3
"""End-to-end tests of the real game window.

Each scenario starts its own X server (Xvfb on a free display number) with the
openbox window manager, runs the real `racer` binary (or the key probe) in it,
presses real keys with xdotool, closes the window through the window manager
(the request wmctrl -c sends), and reads the window back pixel by pixel in this process
(XGetImage through libX11). Pictures are compared with what the headless runtime draws for the
same date and keys (racer_expected), and text is read back with the game's own
8 x 8 glyphs. The clock is set with libfaketime.

    e2e.py --bin BUILD_DIR --font FONT_HEX [--sanitize NAME] [--audio] SCENARIO
"""

import argparse
import ctypes
import ctypes.util
import glob
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 320, 200          # the game's picture
SCREEN_W, SCREEN_H = 1280, 720    # the X screen: 16:9, so letterbox and stretch differ
CELL = 8                          # text cells are 8 x 8 pixels
START_WIDTH, START_HEIGHT = 640, 400  # the window as it opens, on the 80 x 25 text screen
STEADY_SECONDS = 0.25             # apart, two equal read-backs show the game standing still
# How long a test watches for something that must not happen (the program
# ending early, a paused race moving, an ignored key steering): a wait that no
# poll can replace, since nothing comes to end it.
QUIET_SECONDS = 0.5
# How long a key is held down to make the X server repeat it: past the
# server's usual 660 ms delay, and some twenty repeats at its 25 a second.
HELD_KEY_SECONDS = 1.5

# Palette colours the tests look for.
BLACK = (0, 0, 0)
BLUE = (0, 0, 170)
GREEN = (0, 170, 0)
LIGHT_GREY = (170, 170, 170)
DARK_GREY = (85, 85, 85)
LIGHT_BLUE = (85, 85, 255)
WHITE = (255, 255, 255)

# Regions of the race that depend on the random numbers or the moment of the
# read-back, left out of exact comparisons: the road with the cars
# (pixel rows 30 to 50) and the "You are winning!/losing." row 19.
ROAD_ROWS = (30, 51)
STATUS_ROWS = (18 * CELL, 19 * CELL)
# The menu's cursor car is wiped and put again in every pass of the menu, so a
# read-back may catch it either way.
MENU_CURSORS = [(20, 17, 30, 22), (120, 17, 130, 22)]

FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
HERE = os.path.dirname(os.path.abspath(__file__))


class TestFailure(Exception):
    pass


def stop_process(p, grace_seconds=5):
    """Ends a child process, politely first, and reaps it; None or an ended one is left alone."""
    if p is None or p.poll() is not None:
        return
    p.terminate()
    try:
        p.wait(grace_seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def check(condition, message):
    if not condition:
        raise TestFailure(message)


# ---- Pictures ------------------------------------------------------------------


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


# ---- Reading windows back -----------------------------------------------------------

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


# ---- The X server, the game and its window ------------------------------------------


class Session:
    """Xvfb with openbox, and the helpers to drive one program in it."""

    def __init__(self, args, glx=True):
        self.args = args
        self.slow = {"": 1, "address,undefined": 3, "thread": 6}.get(args.sanitize, 3)
        self.work = tempfile.mkdtemp(prefix="racer-e2e-")
        self.logs = open(os.path.join(self.work, "x.log"), "wb")
        read_end, write_end = os.pipe()
        command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
                   "-nolisten", "tcp", "-noreset"]
        if not glx:
            command += ["-extension", "GLX"]
        self.xvfb = subprocess.Popen(command, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                     stdout=self.logs, stderr=self.logs)
        os.close(write_end)
        # Xvfb writes the display number it found free, then a line break.
        answer = b""
        deadline = time.monotonic() + 20
        while not answer.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 1)
            chunk = os.read(read_end, 64) if ready else b""
            if ready and not chunk:
                break
            answer += chunk
        os.close(read_end)
        self.game = None
        self.window = None
        self.wm = None
        self.reader = None
        try:
            number = answer.decode().strip()
            check(number.isdigit(), "Xvfb did not start")
            self.display = ":" + number
            self.env = dict(os.environ, DISPLAY=self.display)
            self.env.pop("WAYLAND_DISPLAY", None)
            self.wm = subprocess.Popen(["openbox"], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=self.logs, stderr=self.logs)
            self.wait_for(lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), 20, "openbox did not start")
            self.reader = WindowReader(self.display)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.game and self.game.poll() is None:
            self.game.kill()
            self.game.wait()
        if self.reader:
            self.reader.close()
        for p in (self.wm, self.xvfb):
            stop_process(p)
        self.logs.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def run(self, command, check_status=False):
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True)
        if check_status and result.returncode != 0:
            raise TestFailure("%s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
        return result.stdout

    @staticmethod
    def wait_for(predicate, timeout, message, interval=0.02):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise TestFailure(message)
            time.sleep(interval)

    # -- the program under test

    def start(self, program="racer", when=None, extra_env=None, arguments=()):
        """Starts the game (or the probe, with `arguments`) at local time
        `when` ("YYYY-MM-DD HH:MM:SS") and waits for its window."""
        env = dict(self.env)
        # OpenAL Soft writes what it plays to a file instead of a sound card.
        self.wave = os.path.join(self.work, "sound.wav")
        # The last program's file goes, so what is read there is this one's.
        if os.path.exists(self.wave):
            os.remove(self.wave)
        conf = os.path.join(self.work, "alsoft.conf")
        with open(conf, "w") as f:
            f.write("[general]\ndrivers = wave\n[wave]\nfile = %s\n" % self.wave)
        env["ALSOFT_CONF"] = conf
        if when:
            env["FAKETIME"] = "@" + when
            # The game's waits use the monotonic clock with the kernel's own
            # timed waits, which libfaketime does not shift.
            env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
            # Files keep their real times. libfaketime takes a semaphore around
            # every stat call and lets it go as the program exits, before the
            # leak check at exit stats each loaded library to name a leak.
            env["NO_FAKE_STAT"] = "1"
        env.update(sanitizer_environment(self.args, faked_clock=bool(when)))
        env.update(extra_env or {})
        self.stderr_path = os.path.join(self.work, "stderr.txt")
        self.started = time.monotonic()
        self.game = subprocess.Popen([os.path.join(self.args.bin, program)] + list(arguments), env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "wb"))
        self.window = self.wait_for(self.find_window, 20 * self.slow, "no window titled Untitled appeared")
        return self.window

    def find_window(self):
        check(self.game.poll() is None, "the program ended early: %s" % self.stderr())
        ids = self.run(["xdotool", "search", "--onlyvisible", "--name", "^Untitled$"]).split()
        return ids[0].decode() if ids else None

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def grab(self, window=None):
        """The window (the program's, unless another is named) as it is now."""
        picture = self.reader.read(window or self.window)
        check(picture is not None, "cannot read the window back")
        return picture

    def key(self, *names):
        self.run(["xdotool", "key", "--delay", "60"] + list(names), check_status=True)

    def wait_picture(self, predicate, timeout, message):
        """Reads the window back until `predicate(picture)` holds; on failure
        keeps the last picture beside the test's output."""
        last = [None]

        def attempt():
            try:
                last[0] = self.grab()
            except TestFailure:
                return False  # not mapped yet, or being resized: read again
            return predicate(last[0])

        try:
            return self.wait_for(attempt, timeout * self.slow, message, interval=0.05) and last[0]
        except TestFailure:
            if last[0] is not None:
                path = os.path.join(self.args.artifacts, "%s-last.ppm" % self.args.scenario)
                last[0].save(path)
                message += " (last read-back in %s)" % path
            raise TestFailure(message)

    def wait_steady(self, value_of, timeout, message):
        """Reads the window back until `value_of(picture)` is the same in two
        read-backs a quarter second apart, and returns that picture."""
        previous = [value_of(self.grab())]

        def steady():
            time.sleep(STEADY_SECONDS)
            picture = self.grab()
            value = value_of(picture)
            same = value is not None and value == previous[0]
            previous[0] = value
            return same and picture

        return self.wait_for(steady, timeout * self.slow, message)

    def wait_exit(self, timeout):
        try:
            return self.game.wait(timeout * self.slow)
        except subprocess.TimeoutExpired:
            raise TestFailure("the program did not end within %.1f s" % (timeout * self.slow))

    def close_window(self):
        """Closes the window as a player does, through the window manager."""
        self.reader.ask_to_close(self.window)


def sanitizer_environment(args, faked_clock=False):
    env = {}
    preload = [FAKETIME_LIBRARY] if faked_clock else []
    if args.sanitize == "thread":
        # Any report is a failure: the program exits with status 66.
        options = [os.environ.get("TSAN_OPTIONS", ""), "halt_on_error=1", "exitcode=66"]
        env["TSAN_OPTIONS"] = ":".join(filter(None, options))
        # Mesa's software rasteriser (llvmpipe, in the uninstrumented
        # swrast_dri.so) hands work to rasteriser threads of its own and
        # synchronises them in ways ThreadSanitizer cannot follow, which it
        # reports as races inside the driver (a mutex destroyed under a lock
        # of a llvmpipe thread). Without rasteriser threads it draws on the
        # calling thread, and our own code is checked in full.
        env["LP_NUM_THREADS"] = "0"
    if args.sanitize.startswith("address"):
        asan = [os.environ.get("ASAN_OPTIONS", "")]
        if faked_clock:
            # libfaketime is preloaded ahead of the AddressSanitizer runtime.
            # The leak check at exit stays on: start() keeps libfaketime out
            # of stat calls, which it would otherwise make wait on a semaphore
            # already gone at exit.
            asan += ["verify_asan_link_order=0"]
        env["ASAN_OPTIONS"] = ":".join(filter(None, asan))
        # The list of suppressions used is left out: a scenario that wants a
        # silent program reads its standard error.
        env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS", ""),
                                                     "suppressions=" + os.path.join(HERE, "lsan.supp"),
                                                     "print_suppressions=0"]))
        # Mesa's software driver leaks a few small blocks at exit and is
        # unloaded before the leak check, which then cannot name it; kept
        # loaded, lsan.supp names it.
        driver = sorted(glob.glob("/usr/lib/*/dri/swrast_dri.so"))
        if driver:
            preload += driver[:1]
            env.setdefault("ASAN_OPTIONS", "")
            if "verify_asan_link_order=0" not in env["ASAN_OPTIONS"]:
                env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
    if preload:
        env["LD_PRELOAD"] = ":".join(preload)
    return env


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


# ---- Checks shared by the scenarios ----------------------------------------------------


def blue_car_x(picture):
    """The left edge of the blue car in the lower lane (pixel rows 43 to 47),
    where its colour 1 over the road's 8 shows as 9, light blue."""
    xs = [x for y in range(43, 48) for x in range(WIDTH) if picture.pixel(x, y) == LIGHT_BLUE]
    return min(xs) if xs else None


def start_race(s, when):
    """Starts the game and stops the blue car at once: it starts in the lower
    lane, where the standing car would end the race by chance within seconds;
    stopped, it waits there for the test's keys. The key waits in the buffer
    until the race's first pass reads it."""
    s.start(when=when)
    s.key("6")


def race_matches(expected):
    """The race on screen: every pixel but the road band and the status row as
    the headless runtime draws it."""
    return lambda p: not differences(p, expected, skip_rows=[ROAD_ROWS, STATUS_ROWS], first_only=True)


def menu_matches(expected):
    return lambda p: not differences(p, expected, skip_rects=MENU_CURSORS, first_only=True)


def describe_differences(picture, expected, **skip):
    d = differences(picture, expected, **skip)
    return "%d pixels differ, first %s" % (len(d), d[:3])


def road_is_drawn(picture):
    colours = picture.region_colours(0, 30, WIDTH, 51)
    return DARK_GREY in colours and (255, 255, 85) in colours


PROMPT = "Press any key to continue"


def game_phase(font, picture, beeps):
    """Where the real game is, read from its window and, for the crash, from
    its sound (`beeps`, a driving.BeepCounter on the sound file of this
    start): "start-up" (no race drawn yet), "race", "crash" (the race's last
    picture while its crash beep sounds and pauses), "menu", "end prompt",
    or "gone". The pass that takes a "2" into the trees draws nothing more:
    the next one crashes before drawing, so only the beep tells the crash."""
    if picture is None:
        return "gone"
    if (picture.width, picture.height) != (WIDTH, HEIGHT):
        return "start-up"
    if font.read_row(picture, 25, len(PROMPT)) == PROMPT:
        return "end prompt"
    if font.read_row(picture, 2, 10) == "Race again":
        return "menu"
    if road_is_drawn(picture):
        return "crash" if beeps.poll() > 0 else "race"
    return "start-up"


def close_in_phase(s, font, beeps, label):
    """Reads the window, closes it within a millisecond of that read, and
    checks that the program ends with status 0; returns the phase the close
    landed in, as the read showed it."""
    phase = game_phase(font, s.reader.read(s.window), beeps)
    timed_close(s, "%s, landed in the %s" % (label, phase), CLOSE_LIMIT)
    return phase


def beep_counter(s):
    """Counts the crash beeps of the program last started, in its sound file."""
    from driving import BeepCounter  # driving builds on this module
    return BeepCounter(s.wave)


# ---- Scenarios ---------------------------------------------------------------------------

SUMMER_NOON = "2026-06-15 12:00:00"
WINTER_NOON = "2026-01-15 12:00:00"


def scenario_summer_race(s, args, font, expected):
    """Summer day: the race on screen as drawn headless; "2" into the trees,
    the menu, "5" to race again, then "2", "6", "5" and a key to the end."""
    start_race(s, SUMMER_NOON)
    race = expected.picture(SUMMER_NOON)
    s.wait_picture(race_matches(race), 10, "the summer race never matched the headless picture")
    print("start-up to first race picture: %.2f s" % (time.monotonic() - s.started))
    picture = s.grab()
    check(picture.region_colours(0, 0, WIDTH, 20) == {LIGHT_BLUE}, "the sky is not all light blue")
    check(GREEN in picture.region_colours(0, 60, WIDTH, 100), "no grass below the road")
    check(font.read_row(picture, 15, 14) == "Red car: 1 / 3", "standings row 15 reads %r" % font.read_row(picture, 15))

    # The cars move: the road band changes between read-backs.
    first = s.grab()
    s.wait_picture(lambda p: p.data != first.data and road_is_drawn(p), 5, "the race does not move")

    s.key("2")
    menu = expected.picture(SUMMER_NOON, "2@0.5")
    picture = s.wait_picture(menu_matches(menu), 5, "the tree crash menu never matched")
    check(font.read_row(picture, 1, 15) == "You hit a tree!", "row 1 reads %r" % font.read_row(picture, 1))
    check(font.read_row(picture, 2, 10) == "Race again", "row 2 reads %r" % font.read_row(picture, 2))

    s.key("5", "6")  # the "6" waits for the new race and stops the car again
    s.wait_picture(race_matches(race), 5, "'5' in the menu did not start a new race")
    check(s.game.poll() is None, "the program ended on restart")

    s.key("2")
    s.wait_picture(menu_matches(menu), 5, "the second crash did not reach the menu")
    s.key("6", "5")
    ended = expected.picture(SUMMER_NOON, "2@0.5", "6@1", "5@1.1")
    picture = s.wait_picture(menu_matches(ended), 5, "'6', '5' did not show the end prompt")
    check(font.read_row(picture, 25, 25) == "Press any key to continue", "row 25 reads %r" % font.read_row(picture, 25))
    time.sleep(QUIET_SECONDS)
    check(s.game.poll() is None, "the program ended before a key answered the prompt")
    s.key("x")
    status = s.wait_exit(3)
    check(status == 0, "exit status %s after the end prompt; stderr: %s" % (status, s.stderr()))


def scenario_winter_race(s, args, font, expected):
    """Winter: the speckled band exactly as headless (it is painted from the
    generator's start value); arrows and the keypad without NumLock do not
    steer; the keypad's 2 with NumLock on crashes into the trees."""
    start_race(s, WINTER_NOON)
    race = expected.picture(WINTER_NOON)
    s.wait_picture(race_matches(race), 10, "the winter race never matched the headless picture")
    picture = s.grab()
    band = picture.region_colours(1, 1, 311, 30)
    check(band == {BLUE, WHITE}, "the winter band holds %s" % band)

    # Pause holds the game still; the key that ends the pause is not stored:
    # "4" would set the stopped blue car going again.
    blue_x = blue_car_x(s.wait_steady(blue_car_x, 5, "the blue car did not stop in the lower lane"))
    s.key("Pause")
    paused = s.wait_steady(lambda p: p.data, 5, "the race did not stand still after Pause")
    time.sleep(QUIET_SECONDS)
    check(s.grab().data == paused.data, "the race went on while paused")
    check_key_only_resumes(s, paused, blue_x)

    # Keys that are not "2": the arrows give their two-character texts, which
    # the race ignores; so does the keypad's 2 with NumLock off.
    s.key("Down", "KP_Down", "KP_Begin", "Right")
    time.sleep(QUIET_SECONDS)
    s.wait_picture(road_is_drawn, 2, "the race stopped after arrow and keypad keys")
    check(s.game.poll() is None, "the program ended after arrow keys")
    check(blue_car_x(s.grab()) == blue_x, "an arrow or keypad key moved the stopped blue car")

    s.key("Num_Lock", "KP_Down")  # the keypad's 2 with NumLock on is "2"
    menu = expected.picture(WINTER_NOON, "2@0.5")
    s.wait_picture(menu_matches(menu), 5, "the keypad's 2 with NumLock on did not steer into the trees")
    s.key("Num_Lock")
    s.close_window()
    status = s.wait_exit(2)
    check(status == 0, "exit status %s after closing the window" % status)


def probe_rows(font, picture):
    return font.read_row(picture, 3, 20).rstrip(), font.read_row(picture, 4, 20).rstrip()


def probe_beat(font, picture):
    """Row 5 of the beating probe: "beat N", counting on while it runs."""
    return font.read_row(picture, 5, 20).rstrip()


def wait_beating(s, font, since, message):
    """Waits until the probe's beat has moved on from `since`'s."""
    return s.wait_picture(lambda p: probe_beat(font, p) != probe_beat(font, since), 5, message)


def wait_probe(s, font, keys, last, message):
    want = ("keys %d" % keys, "last " + last)
    return s.wait_picture(lambda p: probe_rows(font, p) == want, 5,
                          "%s: wanted %s" % (message, want))


def scenario_keys(s, args, font, expected):
    """Key texts through the real window, read by the probe: main row, arrows,
    keypad with NumLock off and on; Alt+Enter and Pause's resuming key are
    not stored; Alt+Enter steps through all five presentations."""
    # The window opens at 640 x 400 on the blank start-up text screen and
    # takes the picture's size when the game selects its mode (here at the
    # first key, which the probe does not count).
    s.start(program="racer_probe", arguments=["--start-mode"])
    opened = s.wait_picture(lambda p: (p.width, p.height) == (START_WIDTH, START_HEIGHT), 10,
                            "the window did not open at %dx%d" % (START_WIDTH, START_HEIGHT))
    check(opened.region_colours(0, 0, START_WIDTH, START_HEIGHT) == {BLACK}, "the start-up screen is not blank")
    s.key("space")
    s.wait_picture(lambda p: (p.width, p.height) == (WIDTH, HEIGHT) and font.read_row(p, 1, 5) == "probe", 10,
                   "the probe did not select the 320 x 200 mode")
    table = [
        (["2"], "50"),
        (["Down"], "0 80"), (["Up"], "0 72"), (["Left"], "0 75"), (["Right"], "0 77"),
        (["KP_Down"], "0 80"), (["KP_Up"], "0 72"), (["KP_Left"], "0 75"), (["KP_Right"], "0 77"),
        (["KP_Begin", "m"], "109"),          # the keypad's 5 without NumLock gives nothing
        (["Num_Lock", "KP_Down"], "50"),     # NumLock on: the keypad's digits
        (["KP_Begin"], "53"), (["KP_Left"], "52"), (["KP_Right"], "54"), (["KP_Up"], "56"),
        (["Num_Lock", "8"], "56"),
    ]
    count = 0
    for keys, last in table:
        s.key(*keys)
        count += 1
        wait_probe(s, font, count, last, "after %s" % "+".join(keys))

    # A held key repeats at the system's rate.
    s.run(["xdotool", "keydown", "3"], check_status=True)
    time.sleep(1.2)
    s.run(["xdotool", "keyup", "3"], check_status=True)
    # Counted once the probe has taken every press: its rows stand still.
    repeated = s.wait_steady(lambda p: probe_rows(font, p) if probe_rows(font, p)[1] == "last 51" else None, 5,
                             "the held key never arrived, or its presses never stopped")
    held = int(probe_rows(font, repeated)[0].split()[1]) - count
    print("a key held for 1.2 s arrived %d times" % held)
    check(held >= 3, "a held key did not repeat (%d presses)" % held)
    count += held

    # Alt+Enter: full screen stretched, smoothed, letterbox, smoothed, window.
    window = s.grab()
    check((window.width, window.height) == (WIDTH, HEIGHT), "the probe's window is %dx%d" % (window.width, window.height))

    def scaled_from_window(p, x0, w):
        """`p` shows the window's picture stretched by nearest neighbour onto
        w x SCREEN_H pixels from column x0 (checked on a grid of samples)."""
        if (p.width, p.height) != (SCREEN_W, SCREEN_H):
            return False
        for y in range(0, SCREEN_H, 3):
            sy = (y * 2 + 1) * HEIGHT // (2 * SCREEN_H)
            for x in range(x0, x0 + w, 2):
                if p.pixel(x, y) != window.pixel(((x - x0) * 2 + 1) * WIDTH // (2 * w), sy):
                    return False
        return True

    box_w = SCREEN_H * WIDTH // HEIGHT
    x0 = (SCREEN_W - box_w) // 2

    def bars_black(p):
        return (p.region_colours(0, 0, x0, SCREEN_H) == {BLACK}
                and p.region_colours(x0 + box_w, 0, SCREEN_W, SCREEN_H) == {BLACK})

    s.key("alt+Return")
    stretched = s.wait_picture(lambda p: scaled_from_window(p, 0, SCREEN_W), 5,
                               "the full screen is not the picture stretched with sharp pixels")
    s.key("alt+Return")
    s.wait_picture(lambda p: (p.width, p.height) == (SCREEN_W, SCREEN_H) and p.data != stretched.data, 5,
                   "smoothing the full screen changed nothing")
    s.key("alt+Return")
    letterbox = s.wait_picture(lambda p: bars_black(p) and scaled_from_window(p, x0, box_w), 5,
                               "the letterbox is not the picture in its proportions between black bars")
    s.key("alt+Return")
    s.wait_picture(lambda p: (p.width, p.height) == (SCREEN_W, SCREEN_H) and bars_black(p)
                   and p.data != letterbox.data, 5, "smoothing the letterbox changed nothing")
    s.key("alt+Return")
    s.wait_picture(lambda p: (p.width, p.height) == (WIDTH, HEIGHT) and p.data == window.data, 5,
                   "the window did not come back as it was")

    # A held Alt+Enter steps once, however long the keyboard repeats it: to
    # the sharp full screen and no further.
    s.run(["xdotool", "keydown", "alt+Return"], check_status=True)
    time.sleep(HELD_KEY_SECONDS)
    s.run(["xdotool", "keyup", "Return", "alt"], check_status=True)
    s.wait_steady(lambda p: p.data if scaled_from_window(p, 0, SCREEN_W) else None, 5,
                  "a held Alt+Enter did not stop at the sharp full screen")
    for _ in range(4):  # on round to the window
        s.key("alt+Return")
    s.wait_picture(lambda p: (p.width, p.height) == (WIDTH, HEIGHT) and p.data == window.data, 5,
                   "the window did not come back after the held Alt+Enter")
    s.key("9")
    count += 1
    wait_probe(s, font, count, "57", "Alt+Enter reached the key buffer")

    # Pause: the probe stops; the next key only resumes it. Pause comes
    # through a second X connection, so "4" is pressed once the pause has
    # taken hold, as the probe's beat standing still shows ("b" starts the
    # beat; it runs on to the end).
    s.key("b")
    count += 1
    beating = wait_probe(s, font, count, "98", "the probe did not take the beat's key")
    wait_beating(s, font, beating, "the probe's beat did not start")
    s.key("Pause")
    paused = s.wait_steady(lambda p: probe_beat(font, p), 5, "the probe's beat did not stop after Pause")
    s.key("4", "6")
    count += 1
    wait_probe(s, font, count, "54", "the key that ended the pause was stored")
    wait_beating(s, font, paused, "the probe did not go on after the key that ended the pause")

    # "b" stops the beat: the probe polls again with a still picture, and
    # the window must show that picture, not one kept from before the beat.
    s.key("b")
    count += 1
    wait_probe(s, font, count, "98", "the window did not show the picture after the beat stopped")

    # Ctrl+Break ends the program at once.
    began = time.monotonic()
    s.key("ctrl+Pause")
    status = s.wait_exit(CLOSE_LIMIT)
    print("exit after Ctrl+Break: %.2f s" % (time.monotonic() - began))
    check(status == 0, "exit status %s after Ctrl+Break; stderr: %s" % (status, s.stderr()))


def check_key_only_resumes(s, paused, blue_x):
    """"4" ends the pause the race stands still in (`paused`) and is not
    stored: the stopped blue car stays at `blue_x`."""
    s.key("4")
    s.wait_picture(lambda p: p.data != paused.data, 3, "the race did not resume after a key")
    time.sleep(QUIET_SECONDS)
    check(blue_car_x(s.grab()) == blue_x, "the key that ended the pause reached the race")


def find_box(picture):
    """The error box's frame, found by its blue title bar."""
    blue = [(x, y) for y in range(picture.height) for x in range(picture.width) if picture.pixel(x, y) == BLUE]
    if not blue:
        return None
    x0 = min(x for x, _ in blue) - 1
    y0 = min(y for _, y in blue) - 1
    x1 = max(x for x, _ in blue) + 2
    return x0, y0, x1 - x0


BOX_HEIGHT = 82             # title 12, padding 8, three lines of 10, padding 8, buttons 16, padding 8
BUTTON_W, BUTTON_H, BUTTON_GAP = 48, 16, 16


def box_buttons(x, y, w):
    centre = x + w // 2
    by = y + BOX_HEIGHT - 8 - BUTTON_H
    return (centre - BUTTON_GAP // 2 - BUTTON_W, by), (centre + BUTTON_GAP // 2, by)


def read_box(font, picture):
    frame = find_box(picture)
    if frame is None:
        return None
    x, y, w = frame
    (yes_x, by), (no_x, _) = box_buttons(x, y, w)
    return {
        "title": font.read(picture, x + 4, y + 2, 18, WHITE, BLUE),
        "lines": [font.read(picture, x + 8, y + 20 + 10 * i, (w - 16) // CELL, BLACK, LIGHT_GREY).rstrip()
                  for i in range(3)],
        "yes": font.read(picture, yes_x + (BUTTON_W - 24) // 2, by + 4, 3, BLACK, LIGHT_GREY),
        "no": font.read(picture, no_x + (BUTTON_W - 16) // 2, by + 4, 2, BLACK, LIGHT_GREY),
        "frame": frame,
    }


def box_is_right(box):
    if not box or box["title"] != "Unhandled Error #5" or box["yes"] != "Yes" or box["no"] != "No":
        return False
    line, message, question = box["lines"]
    number = line[len("Line: "):-len(" (in main module)")]
    return (line.startswith("Line: ") and line.endswith(" (in main module)") and number.isdigit()
            and message == "Illegal function call" and question == "Continue?")


def scenario_error_box(s, args, font, expected):
    """Error 5 shows the box in the window, also when the game raises it
    after a while of nothing happening; Y and a click on Yes go on, keys
    meanwhile stay out of the game, N ends the program with status 0."""
    s.start(program="racer_probe")
    s.wait_picture(lambda p: font.read_row(p, 1, 5) == "probe", 10, "the probe did not start")
    s.key("b")  # the beat, which stands while the box is up and goes on after
    s.wait_picture(lambda p: probe_beat(font, p).startswith("beat "), 5, "the probe's beat did not start")
    s.key("e")
    picture = s.wait_picture(lambda p: box_is_right(read_box(font, p)), 5, "the error box did not appear as it should")
    box = read_box(font, picture)
    print("error box: %r / %r" % (box["title"], box["lines"]))
    s.key("4")  # not for the game while the box is up
    # Nor is Pause: taken, it would hold the probe after the box and swallow
    # the "1" below as the key that ends the pause. Pause comes through a
    # second X connection, which the program reads before each key of the
    # window, so the Pause pressed before "y" is seen while the box is up.
    s.key("Pause")
    s.key("y")
    closed = s.wait_picture(lambda p: find_box(p) is None and probe_rows(font, p) == ("keys 2", "last 101"), 5,
                            "Y did not close the box and go on")
    wait_beating(s, font, closed, "the probe stood still after the box: the Pause was taken")
    s.key("1")
    wait_probe(s, font, 3, "49", "a key pressed while the box was up reached the game, or Pause held it")

    s.key("e")
    picture = s.wait_picture(lambda p: box_is_right(read_box(font, p)), 5, "the second error box did not appear")
    x, y, w = read_box(font, picture)["frame"]
    (yes_x, by), _ = box_buttons(x, y, w)
    s.run(["xdotool", "mousemove", "--window", s.window, str(yes_x + BUTTON_W // 2), str(by + BUTTON_H // 2),
           "click", "1"], check_status=True)
    s.wait_picture(lambda p: find_box(p) is None and probe_rows(font, p) == ("keys 4", "last 101"), 5,
                   "a click on Yes did not close the box")

    # The probe waits, drawing nothing, before it raises the error: the box
    # comes up in a window that has been left idle.
    s.key("d")
    s.wait_picture(lambda p: box_is_right(read_box(font, p)), 10,
                   "an error raised after a while of nothing happening brought up no box")
    s.key("n")
    status = s.wait_exit(2)
    check(status == 0, "exit status %s after No; stderr: %s" % (status, s.stderr()))
    check("Unhandled Error" not in s.stderr(), "the box's text went to standard error instead")


def sound_file_sizes(path):
    """The sizes a WAV file's header gives (its RIFF chunk, its data chunk)
    beside the sizes the file has, or None where there is no such file.
    OpenAL Soft's file output writes the real sizes only when the program
    closes the device: until then the header holds placeholders."""
    try:
        with open(path, "rb") as f:
            blob = f.read()
    except FileNotFoundError:
        return None
    check(blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", "the sound file is not a WAV file")
    pos = 12
    while pos + 8 <= len(blob):
        name, size = blob[pos:pos + 4], struct.unpack_from("<I", blob, pos + 4)[0]
        if name == b"data":
            told = (struct.unpack_from("<I", blob, 4)[0], size)
            return told, (len(blob) - 8, len(blob) - pos - 8)
        pos += 8 + size + (size & 1)
    raise TestFailure("the sound file has no data chunk")


def timed_close(s, label, limit):
    """Closes the window and waits up to `limit` seconds (scaled for a slow
    build) for the program to end with status 0, its sound device closed in
    order (the sound file's header sized to its end); prints how long it took."""
    began = time.monotonic()
    s.close_window()
    status = s.wait_exit(limit)
    took = time.monotonic() - began
    print("exit after closing the window %s: %.3f s" % (label, took))
    check(status == 0, "exit status %s after closing the window %s; stderr: %s" % (status, label, s.stderr()))
    sizes = sound_file_sizes(s.wave)
    if sizes is not None:
        told, real = sizes
        check(told == real, "after closing the window %s the sound file's header gives sizes %s for %s: "
              "the sound device was not closed" % (label, told, real))


# Seconds from the close to the program's end before the test calls it a
# hang. The program ends in a fraction of a second; how fast is the
# benchmark's business, not a test's.
CLOSE_LIMIT = 5
# A menu left alone this long lets the window's housekeeping slow down, as it
# does while a player looks away; Pause and Ctrl+Break must still be read.
IDLE_SECONDS = 3
CRASH_CLOSE_ATTEMPTS = 2
# Where a close right after the crash beep is heard may land: the beep's
# pause, the menu, or the menu's first picture half drawn, which reads as the
# start-up (the window copies the screen when it gets to it, on a busy
# machine late).
AFTER_THE_CRASH = ["crash", "menu", "start-up"]
BEEP_POLL_SECONDS = 0.005


def scenario_close(s, args, font, expected):
    """Closing the window ends the program with status 0 wherever the game is: racing (waiting for tone room), right after
    the crash (in the beep's pause or the menu after it), in the menu, at the end prompt, and with the error box up; so
    does Ctrl+Break in a menu left alone."""
    race = expected.picture(SUMMER_NOON)
    menu = expected.picture(SUMMER_NOON, "2@0.5")

    start_race(s, SUMMER_NOON)
    s.wait_picture(race_matches(race), 10, "no race")
    timed_close(s, "during the race", CLOSE_LIMIT)

    # Right after the crash: the blue car has left the road, and the close
    # comes as soon as the crash beep is heard in the sound file, while the
    # beep is still on its way through the sound device. The file hears it
    # late, and the beep's pause lasts a quarter second of real time, so the
    # close lands in the pause or in the menu after it, as the machine's load
    # has it; the headless stop tests end the pause itself. Wherever it
    # lands, the program must end with status 0, its sound device closed.
    landings = []
    for attempt in range(1, CRASH_CLOSE_ATTEMPTS + 1):
        start_race(s, SUMMER_NOON)
        beeps = beep_counter(s)
        s.wait_picture(race_matches(race), 10, "no race")
        s.key("2")
        s.wait_for(lambda: beeps.poll() > 0, 5 * s.slow, "the crash beep was never heard", interval=BEEP_POLL_SECONDS)
        landed = close_in_phase(s, font, beeps, "right after the crash (attempt %d)" % attempt)
        check(landed in AFTER_THE_CRASH, "a close after the crash beep was heard landed in the %s" % landed)
        landings.append(landed)
    print("closes after the crash beep landed in: %s" % ", ".join(landings))

    start_race(s, SUMMER_NOON)
    s.wait_picture(race_matches(race), 10, "no race")
    s.key("2")
    s.wait_picture(menu_matches(menu), 5, "no menu")
    timed_close(s, "in the menu", CLOSE_LIMIT)

    start_race(s, SUMMER_NOON)
    s.wait_picture(race_matches(race), 10, "no race")
    s.key("2")
    s.wait_picture(menu_matches(menu), 5, "no menu")
    s.key("6", "5")
    s.wait_picture(lambda p: font.read_row(p, 25, 25) == "Press any key to continue", 5, "no end prompt")
    timed_close(s, "at the end prompt", CLOSE_LIMIT)

    start_race(s, SUMMER_NOON)
    s.wait_picture(race_matches(race), 10, "no race")
    s.key("2")
    s.wait_picture(menu_matches(menu), 5, "no menu")
    time.sleep(IDLE_SECONDS)
    began = time.monotonic()
    s.key("ctrl+Pause")
    status = s.wait_exit(CLOSE_LIMIT)
    print("exit after Ctrl+Break in a menu left alone: %.3f s" % (time.monotonic() - began))
    check(status == 0, "exit status %s after Ctrl+Break in a menu left alone; stderr: %s" % (status, s.stderr()))

    s.start(program="racer_probe")
    s.wait_picture(lambda p: font.read_row(p, 1, 5) == "probe", 10, "the probe did not start")
    s.key("e")
    s.wait_picture(lambda p: box_is_right(read_box(font, p)), 5, "no error box")
    timed_close(s, "with the error box up", CLOSE_LIMIT)


def stretched_back(picture):
    """The 320 x 200 picture a full-screen read-back shows stretched with
    sharp pixels (Alt+Enter's first presentation), read at the middle of each
    game pixel; None when the read-back is not the full screen."""
    if (picture.width, picture.height) != (SCREEN_W, SCREEN_H):
        return None
    columns = [((2 * x + 1) * SCREEN_W // (2 * WIDTH)) * 3 for x in range(WIDTH)]
    data = bytearray()
    for y in range(HEIGHT):
        line = picture.row((2 * y + 1) * SCREEN_H // (2 * HEIGHT))
        for c in columns:
            data += line[c:c + 3]
    return Picture(WIDTH, HEIGHT, bytes(data))


def scenario_full_screen(s, args, font, expected):
    """Alt+Enter's full screen stays as the game changes the screen mode and
    as it restarts: the picture goes on filling the screen, stretched."""
    s.start(program="racer_probe", arguments=["--start-mode"])
    s.wait_picture(lambda p: (p.width, p.height) == (START_WIDTH, START_HEIGHT), 10,
                   "the window did not open at %dx%d" % (START_WIDTH, START_HEIGHT))
    s.key("alt+Return")
    s.wait_picture(lambda p: (p.width, p.height) == (SCREEN_W, SCREEN_H), 5, "Alt+Enter did not fill the screen")
    s.key("space")  # the probe selects the 320 x 200 mode
    s.wait_picture(lambda p: stretched_back(p) is not None and font.read_row(stretched_back(p), 1, 5) == "probe", 10,
                   "the mode change did not keep the full screen")
    s.key("ctrl+Pause")
    check(s.wait_exit(CLOSE_LIMIT) == 0, "exit status after Ctrl+Break; stderr: %s" % s.stderr())

    race = expected.picture(SUMMER_NOON)
    menu = expected.picture(SUMMER_NOON, "2@0.5")
    start_race(s, SUMMER_NOON)
    s.wait_picture(race_matches(race), 10, "no race")
    s.key("alt+Return")
    s.wait_picture(lambda p: stretched_back(p) is not None and race_matches(race)(stretched_back(p)), 5,
                   "the race did not fill the screen after Alt+Enter")
    s.key("2")
    s.wait_picture(lambda p: stretched_back(p) is not None and menu_matches(menu)(stretched_back(p)), 5,
                   "no menu on the full screen")
    s.key("5", "6")  # race again, and stop the blue car in the new race
    s.wait_picture(lambda p: stretched_back(p) is not None and race_matches(race)(stretched_back(p)), 5,
                   "the restarted race did not keep the full screen")
    s.close_window()
    check(s.wait_exit(CLOSE_LIMIT) == 0, "exit status after closing; stderr: %s" % s.stderr())


LIGHT_RED = (255, 85, 85)      # the red car over the road
UPPER_LANE_ROWS = (31, 39)     # the red and green cars' lane, above the standing car
MINIMISED_SECONDS = 2          # long enough for a running race to hum some 40 passes
# The race hums without a break while it runs (each pass queues its tone
# before the last has played); this much silence in a row is a race held
# still, the sound queued before the pause played out.
PAUSED_SILENT_BLOCKS = 30


def red_car_x(picture):
    xs = [x for y in range(*UPPER_LANE_ROWS) for x in range(WIDTH) if picture.pixel(x, y) == LIGHT_RED]
    return min(xs) if xs else None


def scenario_minimise(s, args, font, expected):
    """A minimised window pauses the race: its hum falls silent and stays so
    while the window is away, and the cars stand where they were after it is
    back, until a key, which only resumes."""
    start_race(s, SUMMER_NOON)
    sound = beep_counter(s)
    s.wait_picture(race_matches(expected.picture(SUMMER_NOON)), 10, "no race")
    blue_x = blue_car_x(s.wait_steady(blue_car_x, 5, "the blue car did not stop in the lower lane"))
    s.wait_for(lambda: sound.poll() == 0 and sound.sounding_blocks > 0, 5 * s.slow, "the race does not hum")
    red_before = red_car_x(s.grab())
    s.run(["xdotool", "windowminimize", s.window], check_status=True)
    s.wait_for(lambda: s.reader.read(s.window) is None, 5 * s.slow, "the window was not minimised")
    s.wait_for(lambda: sound.poll() == 0 and sound.quiet_run >= PAUSED_SILENT_BLOCKS, 5 * s.slow,
               "the race's hum went on after the window was minimised")
    sounded = sound.sounding_blocks
    time.sleep(MINIMISED_SECONDS)
    sound.poll()
    check(sound.sounding_blocks == sounded,
          "the race went on while the window was minimised: %d blocks of its hum sounded"
          % (sound.sounding_blocks - sounded))
    s.run(["xdotool", "windowactivate", s.window], check_status=True)
    s.wait_picture(road_is_drawn, 5, "the window did not come back")
    paused = s.wait_steady(lambda p: p.data, 5, "the race did not stand still when the window came back")
    red_after = red_car_x(paused)
    print("the red car at x %s before minimising, %s after" % (red_before, red_after))
    check(red_before is not None and red_after is not None and red_after <= red_before,
          "the red car went from x %s to %s" % (red_before, red_after))
    time.sleep(QUIET_SECONDS)
    check(s.grab().data == paused.data, "the race went on after the window came back, without a key")
    check_key_only_resumes(s, paused, blue_x)
    s.close_window()
    check(s.wait_exit(CLOSE_LIMIT) == 0, "exit status after closing; stderr: %s" % s.stderr())


def scenario_start_failures(s, args, font, expected):
    """No display, an unreachable display, a display without OpenGL: one line
    on standard error and a non-zero status, never a crash."""
    racer = os.path.join(args.bin, "racer")
    no_glx = Session(args, glx=False)
    try:
        cases = [
            ("no DISPLAY", {k: v for k, v in s.env.items() if k != "DISPLAY"}, "no X display"),
            ("unreachable display", dict(s.env, DISPLAY=":4095"), "cannot connect to the X display"),
            ("no GLX", dict(no_glx.env), "no OpenGL"),
        ]
        for name, env, words in cases:
            env.update(sanitizer_environment(args))
            result = subprocess.run([racer], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30 * s.slow)
            err = result.stderr.decode(errors="replace")
            lines = [line for line in err.splitlines() if line.strip()]
            print("%s: status %d, %r" % (name, result.returncode, err.strip()))
            check(result.returncode > 0, "%s: status %d (a signal is negative)" % (name, result.returncode))
            check(len(lines) == 1 and lines[0].startswith("racer: cannot open a window: ") and words in lines[0],
                  "%s: standard error was %r" % (name, err))
    finally:
        no_glx.close()


def loud_samples(path):
    """Counts the samples of a WAV file (16-bit integer or 32-bit float)
    louder than about 3 % of full scale."""
    with open(path, "rb") as f:
        blob = f.read()
    check(blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", "not a WAV file")
    pos, bits, is_float, data = 12, 16, False, b""
    while pos + 8 <= len(blob):
        name, size = blob[pos:pos + 4], int.from_bytes(blob[pos + 4:pos + 8], "little")
        body = blob[pos + 8:pos + 8 + size] if size not in (0, 0xFFFFFFFF) else blob[pos + 8:]
        if name == b"fmt ":
            tag = int.from_bytes(body[0:2], "little")
            bits = int.from_bytes(body[14:16], "little")
            if tag == 0xFFFE:
                tag = int.from_bytes(body[24:26], "little")
            is_float = tag == 3
        elif name == b"data":
            data = body
            break
        pos += 8 + size + (size & 1)
    count = 0
    if is_float and bits == 32:
        for (value,) in struct.iter_unpack("<f", data[:len(data) // 4 * 4]):
            count += abs(value) > 0.03
    elif bits == 16:
        for i in range(0, len(data) - 1, 2):
            count += abs(int.from_bytes(data[i:i + 2], "little", signed=True)) > 1000
    else:
        raise TestFailure("unexpected WAV format: %d bits, float %s" % (bits, is_float))
    return count


# The race's pace: one pass for each 50 ms tone of its hum, played or, with
# no device, counted by the clock. The red car moves 0, 1 or 2 pixels a pass,
# one on average, so its travel counts the passes however few read-backs a
# busy machine allows. A busy machine only slows the race, so the travel has
# a bound above, which a missing or wrong pace breaks; below, only a hang
# counts, judged by seconds.
PASSES_PER_SECOND = 20
PACE_FACTOR_LIMIT = 1.6
PACE_SECONDS = 3
PACE_POLL_SECONDS = 0.05
CATCH_UP_PIXELS = 10     # a held-up game catches up a few passes, and the steps are random
LAP_PIXELS = 309         # a car at 0 or less comes back at 309
LAP_EDGE_PIXELS = 60     # a lap takes the car from this near the left edge to this near the right
HANG_SECONDS = 5


def red_car_travel(s, seconds):
    """The red car's travel over `seconds` of read-backs, laps counted, and
    the seconds it took from the first read-back to the last. A picture may
    show a pass between its fresh road and its cars, or an earlier pass
    than the read-back before: such a read-back is passed over, and only a
    jump from the left edge to the right counts as a lap."""
    began = time.monotonic()
    last = s.wait_for(lambda: red_car_x(s.grab()), HANG_SECONDS * s.slow, "no red car on the road")
    travel = 0
    while time.monotonic() - began < seconds:
        time.sleep(PACE_POLL_SECONDS)
        x = red_car_x(s.grab())
        if x is None:
            continue
        if x <= last:
            travel += last - x
        elif last <= LAP_EDGE_PIXELS and x >= LAP_PIXELS - LAP_EDGE_PIXELS:
            travel += last - x + LAP_PIXELS
        else:
            continue
        last = x
    return travel, time.monotonic() - began


def check_pace(s, what):
    start = red_car_x(s.grab())
    s.wait_for(lambda: red_car_x(s.grab()) not in (None, start), HANG_SECONDS * s.slow, "%s does not go on" % what)
    travel, seconds = red_car_travel(s, PACE_SECONDS)
    most = PASSES_PER_SECOND * PACE_FACTOR_LIMIT * seconds + CATCH_UP_PIXELS
    print("%s: the red car travelled %d pixels in %.2f s (at most %d)" % (what, travel, seconds, most))
    check(travel <= most, "%s runs too fast: the red car travelled %d pixels in %.2f s, about %d passes a second"
          % (what, travel, seconds, travel / seconds))


def scenario_sound(s, args, font, expected):
    """OpenAL Soft's file output receives the race's hum; with no usable
    device the game says so once and races silently at the same pace."""
    start_race(s, SUMMER_NOON)
    race = expected.picture(SUMMER_NOON)
    s.wait_picture(race_matches(race), 10, "no race")
    check_pace(s, "the race with sound")
    s.wait_for(lambda: os.path.exists(s.wave) and loud_samples(s.wave) > 1000, 10 * s.slow,
               "the sound file holds no tones")
    s.close_window()
    check(s.wait_exit(CLOSE_LIMIT) == 0, "exit status after closing")
    print("sound file: %d loud samples" % loud_samples(s.wave))
    check(s.stderr().strip() == "", "standard error: %r" % s.stderr())

    conf = os.path.join(s.work, "no-device.conf")
    with open(conf, "w") as f:
        f.write("[general]\ndrivers = no-such-driver\n")
    s.start(when=SUMMER_NOON, extra_env={"ALSOFT_CONF": conf})
    s.key("6")
    s.wait_picture(race_matches(race), 10, "no silent race")
    check_pace(s, "the silent race")
    lines = [line for line in s.stderr().splitlines() if line.strip()]
    check(len(lines) == 1 and lines[0].startswith("racer: "), "standard error without a device: %r" % lines)
    s.close_window()
    check(s.wait_exit(2) == 0, "exit status after closing the silent game")


SCENARIOS = {
    "summer_race": scenario_summer_race,
    "winter_race": scenario_winter_race,
    "keys": scenario_keys,
    "error_box": scenario_error_box,
    "close": scenario_close,
    "start_failures": scenario_start_failures,
    "full_screen": scenario_full_screen,
    "minimise": scenario_minimise,
    "sound": scenario_sound,
}


def run_scenario(scenarios, make_session, bin_help, standard_error):
    """The command line of a scenario script: runs the scenario named on it
    in a session made by `make_session(args)`; on a failure prints it and
    `standard_error(session)`. Returns the process's exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help=bin_help)
    parser.add_argument("--font", required=True)
    parser.add_argument("--sanitize", default="")
    parser.add_argument("--artifacts", default=None)
    parser.add_argument("scenario", choices=sorted(scenarios))
    args = parser.parse_args()
    args.artifacts = args.artifacts or os.getcwd()
    os.makedirs(args.artifacts, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    font = Font(args.font)
    began = time.monotonic()
    try:
        session = make_session(args)
    except TestFailure as failure:
        print("FAILED: %s" % failure)
        return 1
    try:
        expected = Expected(args, session.work)
        scenarios[args.scenario](session, args, font, expected)
    except TestFailure as failure:
        print("FAILED: %s" % failure)
        if session.game is not None:
            print(standard_error(session))
        return 1
    finally:
        session.close()
    print("%s passed in %.1f s" % (args.scenario, time.monotonic() - began))
    return 0


def main():
    return run_scenario(SCENARIOS, Session, "the build directory holding racer, racer_probe, racer_expected",
                        lambda session: "program's standard error:\n%s" % session.stderr())


if __name__ == "__main__":
    sys.exit(main())

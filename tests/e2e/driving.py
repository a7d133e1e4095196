"""Long runs of the real program: what the robustness tests and the benchmark
of the real program share on top of e2e.py's session.

- `BeepCounter` listens to the sound file OpenAL Soft writes as it plays and
  counts the crash beeps in it, so a driver knows how many races have crashed
  without reading the window back.
- `KeyFlood` presses keys through the X server's test extension (XTest) at a
  set rate, far faster than one xdotool process per key.
- `drive_restarts` races and restarts the game many times: "5" in the menu
  starts the program again, "2" in the new race's first pass steers into the
  trees; the keys are sent a few races ahead, at the pace the crash beeps are
  heard, so the keyboard buffer never overflows.
- `process_cpu_seconds` and `resident_kib` read /proc.
"""

import ctypes
import ctypes.util
import os
import struct
import time

from e2e import TestFailure, check

# ---- /proc ------------------------------------------------------------------------

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def process_cpu_seconds(pid):
    """User plus system CPU time of the whole process (every thread), in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def resident_kib(pid):
    """The process's resident set size, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise TestFailure("no VmRSS for process %d" % pid)


def resident_by_mapping(pid, top=6):
    """The largest contributors to the resident size: [(KiB, mapping name)]."""
    totals = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split()
            if head and "-" in head[0] and not head[0].endswith(":"):
                name = os.path.basename(head[5]) if len(head) > 5 else "[anonymous]"
            elif head and head[0] == "Rss:":
                totals[name] = totals.get(name, 0) + int(head[1])
    return sorted(((kib, n) for n, kib in totals.items()), reverse=True)[:top]


# ---- Crash beeps in the sound file -------------------------------------------------------

BLOCK_SECONDS = 0.01          # the sound is judged 10 ms at a time
# The race's 100 Hz hum crosses zero twice in 10 ms, the 783.99 Hz beep about
# 16 times; silence never.
BEEP_CROSSINGS = 8


def _sign_table(loud_positive, loud_negative):
    """A bytes.translate table from a sample's most significant byte to
    b"p" (loud positive), b"n" (loud negative) or b"0" (near silence)."""
    table = bytearray(b"0" * 256)
    for value in loud_positive:
        table[value] = ord("p")
    for value in loud_negative:
        table[value] = ord("n")
    return bytes(table)


# 16-bit: a high byte of 4 to 127 is at least +1024, of 128 to 251 at most -1025.
INT16_SIGNS = _sign_table(range(4, 128), range(128, 252))
# 32-bit float: the top byte holds the sign and the exponent's upper 7 bits;
# 61 or more there means a magnitude of at least 2^-5.
FLOAT32_SIGNS = _sign_table(range(61, 128), range(128 + 61, 256))


class BeepCounter:
    """Counts the crash beeps in the WAV file OpenAL Soft's file output is
    still writing, reading only what was added since the last look; keeps
    count too of the 10 ms blocks that sounded at all and of the silent ones
    since, so a listener hears the race's hum stop and start."""

    def __init__(self, path):
        self.path = path
        self.data_start = None
        self.position = 0
        self.frame_bytes = 0
        self.sign_offset = 0
        self.signs = None
        self.block_frames = 0
        self.pending = b""     # sign bytes of an unfinished block
        self.last_sign = b""   # the last loud sign of the previous block
        self.in_beep = False
        self.beeps = 0
        self.sounding_blocks = 0  # blocks with any loud sample: the hum or a beep
        self.quiet_run = 0        # silent blocks since the last that sounded

    def _read_header(self, f):
        head = f.read(4096)
        if len(head) < 12 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
            return False
        pos, fmt = 12, None
        while pos + 8 <= len(head):
            name, size = head[pos:pos + 4], struct.unpack_from("<I", head, pos + 4)[0]
            if name == b"fmt ":
                fmt = head[pos + 8:pos + 8 + size]
            elif name == b"data":
                if fmt is None or len(fmt) < 16:
                    return False
                tag, channels, rate = struct.unpack_from("<HHI", fmt, 0)
                bits = struct.unpack_from("<H", fmt, 14)[0]
                if tag == 0xFFFE and len(fmt) >= 26:
                    tag = struct.unpack_from("<H", fmt, 24)[0]
                if tag == 3 and bits == 32:
                    self.signs = FLOAT32_SIGNS
                elif tag == 1 and bits == 16:
                    self.signs = INT16_SIGNS
                else:
                    raise TestFailure("unexpected sound file format: tag %d, %d bits" % (tag, bits))
                sample_bytes = bits // 8
                self.frame_bytes = channels * sample_bytes
                self.sign_offset = sample_bytes - 1   # little-endian: the first channel's top byte
                self.block_frames = int(rate * BLOCK_SECONDS)
                self.data_start = pos + 8
                self.position = self.data_start
                return True
            pos += 8 + size + (size & 1)
        return False

    def poll(self):
        """Reads what was written since the last call; returns the beeps so far."""
        try:
            f = open(self.path, "rb")
        except FileNotFoundError:
            return self.beeps
        with f:
            if self.data_start is None and not self._read_header(f):
                return self.beeps
            f.seek(self.position)
            blob = f.read()
        whole = len(blob) - len(blob) % self.frame_bytes
        self.position += whole
        signs = self.pending + blob[self.sign_offset:whole:self.frame_bytes].translate(self.signs)
        blocks = len(signs) // self.block_frames
        for b in range(blocks):
            block = signs[b * self.block_frames:(b + 1) * self.block_frames]
            sounding = block.replace(b"0", b"")
            if sounding:
                self.sounding_blocks += 1
                self.quiet_run = 0
            else:
                self.quiet_run += 1
            loud = self.last_sign + sounding
            crossings = loud.count(b"pn") + loud.count(b"np")
            if len(loud) > len(self.last_sign):
                self.last_sign = loud[-1:]
            beep = crossings >= BEEP_CROSSINGS
            if beep and not self.in_beep:
                self.beeps += 1
            self.in_beep = beep
        self.pending = signs[blocks * self.block_frames:]
        return self.beeps


# ---- Key presses through XTest ---------------------------------------------------------------


class KeyFlood:
    """Presses and releases keys on the X display through XTest, as a real
    keyboard would, to whichever window has the focus."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        check(self.display, "cannot open the X display %s for key presses" % display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def keycode(self, name):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        check(code != 0, "no key for %r on the X display" % name)
        return code

    def press(self, names, seconds=0.0):
        """Presses each key of `names` once, in order, spread evenly over
        `seconds` (all at once for 0). Returns the seconds it took."""
        codes = [self.keycode(n) for n in names]
        began = time.monotonic()
        batch = 10
        for i, code in enumerate(codes):
            self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
            self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
            if (i + 1) % batch == 0:
                self.x11.XFlush(self.display)
                due = began + seconds * (i + 1) / len(codes)
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
        self.x11.XSync(self.display, 0)
        return time.monotonic() - began


# ---- Restarts ---------------------------------------------------------------------------


def drive_restarts(s, keys, beeps, restarts, on_restart=None, ahead=2, beep_timeout=5.0):
    """From the menu after a crash (one beep heard per crash so far), restarts
    the program `restarts` times, each new race crashing into the trees at its
    first pass. Keys go out at most `ahead` races before the beeps show they
    were used. `on_restart(n)` is called once the n-th restart's race has
    crashed. Returns with the game in its beep and then the menu."""
    first = beeps.poll()
    check(first >= 1, "no crash beep heard before the restarts")
    sent = 0
    done = 0
    last_progress = time.monotonic()
    while done < restarts:
        heard = beeps.poll() - first
        if heard > done:
            for n in range(done + 1, heard + 1):
                if on_restart:
                    on_restart(n)
            done = heard
            last_progress = time.monotonic()
        check(s.game.poll() is None, "the program ended after %d restarts: %s" % (done, s.stderr()))
        if time.monotonic() - last_progress > beep_timeout * s.slow:
            raise TestFailure("no crash beep for %.1f s after %d of %d restarts" % (
                beep_timeout * s.slow, done, restarts))
        if sent < restarts and sent - done < ahead:
            keys.press(["5", "2"])  # "5" restarts from the menu, "2" steers the new race off the road
            sent += 1
            continue
        time.sleep(0.02)
    return done

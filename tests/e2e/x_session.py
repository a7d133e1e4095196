"""One X session for a test: Xvfb on a free display with the openbox
window manager, one program started in it (with libfaketime's clock and a
sanitizer's options when asked), its window read back, real keys pressed
with xdotool, and everything ended again."""

import os
import select
import shutil
import signal
import struct
import subprocess
import sysconfig
import tempfile
import time

from checks import TestFailure, check, stop_process
from pictures import *  # noqa: F401,F403  (the picture's sizes and colours)
from window_reader import WindowReader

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

FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
HERE = os.path.dirname(os.path.abspath(__file__))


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
        # The machine's own driver: other architectures' Mesa may stand
        # beside it (the cross builds' tests install arm64's).
        driver = "/usr/lib/%s/dri/swrast_dri.so" % sysconfig.get_config_var("MULTIARCH")
        if os.path.exists(driver):
            preload.append(driver)
            env.setdefault("ASAN_OPTIONS", "")
            if "verify_asan_link_order=0" not in env["ASAN_OPTIONS"]:
                env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
    if preload:
        env["LD_PRELOAD"] = ":".join(preload)
    return env

#!/usr/bin/python3
"""Benchmark of the libretro core in Debian's RetroArch, in Xvfb with openbox
(the RetroArch end-to-end tests' sessions, tests/libretro/retroarch_e2e.py),
printing one table:

- pace: RetroArch's frames a second with the core in the race (from two runs
  of --max-frames, so start-up cancels out), and the race passes a second
  that gives (a frame takes 735 of the 2,205 sound frames of a pass); beside
  it the red car's travel in pixels a second, which at one pixel a pass on
  average tells the passes independently, within a few per cent;
- CPU: RetroArch's processor time a second of wall time with the core in the
  race, beside RetroArch with a core that only hands a still picture and
  silence (racer_still_libretro, bench/still_core.cpp), and beside the same
  core handing its picture as a new one 20 times a second, as the race does;
- key to screen: from an XTest press of Right or Left in the menu to the
  first read-back of the window that shows the cursor car in its new place.

    python3 bench/retroarch_core.py --bin BUILD_DIR [--presses N]

BUILD_DIR holds racer_libretro.so, racer_still_libretro.so and racer_expected
(configure with -DRACER_BENCHMARKS=ON).
"""

import argparse
import ctypes
import os
import random
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "libretro"))

import e2e  # noqa: E402
from e2e import WIDTH, check  # noqa: E402
from retroarch_e2e import CONFIG, SUMMER_NOON, RetroArch, start_race  # noqa: E402
from window_rows import WindowRows  # noqa: E402

SEED = 1215
FRAMES_SHORT, FRAMES_LONG = 120, 1320     # the two --max-frames runs
CPU_WINDOW_SECONDS = 5.0
CPU_WINDOWS = 3
KEY_GAP_SECONDS = (0.2, 0.45)
SAMPLE_SECONDS = 0.25
RACE_ATTEMPTS = 3
MOST_PIXELS_A_SAMPLE = 20        # 2 pixels a pass at most
KEY_TIMEOUT_SECONDS = 1.0
SOUND_FRAMES_PER_FRAME, SOUND_FRAMES_PER_PASS = 735, 2205
# The menu's cursor car at Yes and at No (picture pixels).
CURSOR_ROWS = (17, 22)
CURSOR_NO_COLUMNS = (120, 130)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def retroarch_pid(s):
    """RetroArch's own process: the child of dbus-run-session named retroarch."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name, rest = stat.split("(", 1)[1].rsplit(")", 1)
        if name == "retroarch" and int(rest.split()[2]) == s.game.pid:
            return int(entry)
    raise e2e.TestFailure("no RetroArch under dbus-run-session")


def cpu_share(s, sample=None):
    """RetroArch's processor time per second of wall time, one value a
    window; `sample` is called every SAMPLE_SECONDS meanwhile."""
    shares = []
    pid = retroarch_pid(s)
    for _ in range(CPU_WINDOWS):
        c0, t0 = cpu_seconds(pid), time.monotonic()
        while time.monotonic() - t0 < CPU_WINDOW_SECONDS:
            time.sleep(SAMPLE_SECONDS)
            if sample:
                sample()
        shares.append((cpu_seconds(pid) - c0) / (time.monotonic() - t0))
    return shares


class Travel:
    """The red car's travel to the left, summed over read-backs a quarter
    second apart; a read-back without it, or a lap's jump back to the right,
    adds nothing."""

    def __init__(self, s):
        self.s, self.pixels, self.last, self.began = s, 0, None, time.monotonic()

    def __call__(self):
        x = e2e.red_car_x(self.s.grab())
        if x is not None and self.last is not None and 0 <= self.last - x <= MOST_PIXELS_A_SAMPLE:
            self.pixels += self.last - x
        self.last = x

    def per_second(self):
        return self.pixels / (time.monotonic() - self.began)


def stop(s):
    # RetroArch runs under dbus-run-session (see retroarch_e2e.py): the group goes.
    os.killpg(s.game.pid, signal.SIGTERM)
    s.game.wait(30)
    s.game = None


def frames_run(s, frames):
    """Wall seconds RetroArch takes to run `frames` frames of the core, start-up included."""
    home = os.path.join(s.work, "home")
    config = os.path.join(home, "retroarch.cfg")
    env = dict(s.env, HOME=home, XDG_CONFIG_HOME=home)
    t0 = time.monotonic()
    subprocess.run(["dbus-run-session", "--", "retroarch", "--config", config, "--max-frames=%d" % frames, "-L",
                    os.path.join(s.args.bin, "racer_libretro.so")], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)
    return time.monotonic() - t0


class XTest:
    def __init__(self, display):
        self.x11 = e2e.WindowReader._library()
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.display = self.x11.XOpenDisplay(display.encode())
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    def key(self, name, down):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)


def key_to_screen(s, presses):
    rng = random.Random(SEED)
    rows = WindowRows(s.display, s.window, WIDTH, *CURSOR_ROWS)
    xtest = XTest(s.display)

    def cursor_on_no():
        band = rows.read()
        x0, x1 = CURSOR_NO_COLUMNS
        return any(any(channel[x0:x1] != bytes(x1 - x0) for channel in band[y]) for y in band)

    times = []
    for i in range(presses):
        time.sleep(rng.uniform(*KEY_GAP_SECONDS))
        want_no = not cursor_on_no()
        key = "Right" if want_no else "Left"
        t0 = time.monotonic()
        xtest.key(key, True)
        while cursor_on_no() != want_no:
            check(time.monotonic() - t0 < KEY_TIMEOUT_SECONDS, "the cursor did not move after %s" % key)
        times.append((time.monotonic() - t0) * 1000)
        xtest.key(key, False)
    rows.close()
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--font", default=os.path.join(HERE, "..", "assets", "cp437-8x8.hex"))
    parser.add_argument("--presses", type=int, default=40)
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    args.sanitize, args.artifacts, args.scenario = "", os.getcwd(), "bench"
    check("video_scale = \"1.0\"" in CONFIG, "the window must show the picture at scale 1")
    s = RetroArch(args)
    try:
        expected = e2e.Expected(args, s.work)
        font = e2e.Font(args.font)
        for attempt in range(RACE_ATTEMPTS):
            start_race(s, expected)
            red = Travel(s)
            race_cpu = cpu_share(s, red)
            travel = red.per_second()
            if e2e.road_is_drawn(s.grab()):
                break
            stop(s)  # a car ran into the standing one meanwhile: the menu's figures are not the race's
        check(e2e.road_is_drawn(s.grab()), "every race ended before its figures were taken")
        s.tap("Down")
        s.wait_picture(lambda p: font.read_row(p, 2, 10) == "Race again", 5, "no menu after Down")
        keys = key_to_screen(s, args.presses)
        stop(s)

        s.start_core(SUMMER_NOON, core="racer_still_libretro.so")
        time.sleep(1)
        still_cpu = cpu_share(s)
        stop(s)
        s.start_core(SUMMER_NOON, core="racer_still_libretro.so",
                     extra_env={"RACER_STILL_NEW_EVERY": str(SOUND_FRAMES_PER_PASS // SOUND_FRAMES_PER_FRAME)})
        time.sleep(1)
        anew_cpu = cpu_share(s)
        stop(s)

        short, long = frames_run(s, FRAMES_SHORT), frames_run(s, FRAMES_LONG)
        fps = (FRAMES_LONG - FRAMES_SHORT) / (long - short)
    finally:
        s.close()

    passes = fps * SOUND_FRAMES_PER_FRAME / SOUND_FRAMES_PER_PASS
    ratio = statistics.median(race_cpu) / statistics.median(still_cpu)
    ratio_anew = statistics.median(race_cpu) / statistics.median(anew_cpu)
    rows = [
        ("RetroArch's frames a second, the core in the race", "60", "%.1f" % fps),
        ("pace (race passes a second), from the frames", "20", "%.1f" % passes),
        ("the red car's travel (pixels a second, ~ passes)", "about 20", "%.1f" % travel),
        ("CPU, the core in the race (% of one core)", "", "%.1f" % (100 * statistics.median(race_cpu))),
        ("CPU, the still core (% of one core)", "", "%.1f" % (100 * statistics.median(still_cpu))),
        ("CPU, the still core handing its picture anew 20 times a second", "",
         "%.1f" % (100 * statistics.median(anew_cpu))),
        ("CPU in the race / the still core's", "at most 1.1", "%.2f" % ratio),
        ("CPU in the race / the still core's, picture anew 20 times a second", "", "%.2f" % ratio_anew),
        ("key to screen, read back (ms), median / worst", "median under 50",
         "%.1f / %.1f" % (statistics.median(keys), max(keys))),
    ]
    print("| figure | target | value |\n| --- | --- | --- |")
    for row in rows:
        print("| %s | %s | %s |" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())

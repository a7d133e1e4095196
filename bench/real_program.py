#!/usr/bin/python3
"""Benchmark of the real program as a player meets it, in Xvfb with openbox
(the end-to-end tests' sessions, tests/e2e/e2e.py), printing one table of
median and worst values:

- pace: race passes per second over a whole race, and the time between passes;
- key to screen: from a key press reaching the window to the first presented
  picture that shows its effect;
- CPU: the process's CPU time per second of wall time in the race and while
  the menu waits (/proc/PID/stat);
- start-up: from starting the binary to the race on screen;
- memory: the resident size after the first race and over many restarts.

Pace, key to screen and start-up are timed inside the program by
`racer_timing`, the same game with the runtime's timing probes on
(bench/real_timing.cpp); CPU and memory are read from `racer` itself.

    python3 bench/real_program.py --bin BUILD_DIR [--restarts N]

BUILD_DIR holds racer and racer_timing (configure with -DRACER_BENCHMARKS=ON).
"""

import argparse
import bisect
import os
import random
import statistics
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import e2e  # noqa: E402
from e2e import TestFailure, check  # noqa: E402
from driving import (BeepCounter, KeyFlood, drive_restarts, process_cpu_seconds,  # noqa: E402
                     resident_by_mapping, resident_kib)

SEED = 1215                     # the moments of the key presses, repeatable
KEY_GAP_SECONDS = (0.25, 0.6)   # between two key presses during the timed race
START_UPS = 6                   # launches timed to the race on screen
CPU_WINDOW_SECONDS = 2.0        # /proc counts CPU time in 10 ms ticks: 0.5 % per 2 s
CPU_WINDOWS = 8
RESIDENT_EVERY = 100            # restarts between two readings of the resident size
RACE_LIMIT_SECONDS = 180        # a race with the blue car stopped ends in about 50 s


# ---- Timing events of racer_timing -------------------------------------------------------


class Events:
    """racer_timing's events by kind, each list in time order (microseconds)."""

    def __init__(self, text):
        self.by_kind = {}
        for line in text.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "timing":
                self.by_kind.setdefault(parts[1], []).append(int(parts[2]) / 1e6)
        for times in self.by_kind.values():
            times.sort()

    def __getitem__(self, kind):
        return self.by_kind.get(kind, [])

    def reads(self):
        """Every read_key call in time order: (time, returned a key)."""
        return sorted([(t, True) for t in self["key_read"]] + [(t, False) for t in self["key_not_read"]])

    def first_after(self, kind, moment):
        times = self[kind]
        i = bisect.bisect_right(times, moment)
        return times[i] if i < len(times) else None

    def on_screen(self, moment):
        """When the screen's content at `moment` was first in view: the first
        copy the presenter took after it, shown by the first swap after that
        copy (or found unchanged, when the presenter skips the swap)."""
        copied = self.first_after("picture_copied", moment)
        return None if copied is None else self.first_after("picture_presented", copied)


def race_pace(events):
    """Passes per whole second of the race and the gaps between passes (s)."""
    passes = events["tone_called"]
    check(len(passes) > 100, "only %d race passes recorded" % len(passes))
    per_second = []
    start = passes[0]
    while start + 1 <= passes[-1]:
        per_second.append(bisect.bisect_left(passes, start + 1) - bisect.bisect_left(passes, start))
        start += 1
    gaps = [b - a for a, b in zip(passes, passes[1:])]
    return per_second, gaps


def key_to_screen(events):
    """Seconds from each key's arrival to its effect in view, for the keys
    read in the race.

    The window hands the press to the runtime (key_stored); the race's pass
    reads it after drawing (key_read), so what the key changes is drawn by the
    next pass, before that pass's own read_key. The effect is therefore in the
    screen's content at that next read_key call, and in view once a copy the
    presenter took after that call has been presented. Keys are matched to the
    read_key calls that returned them in order: the buffer is first in, first
    out, and none is dropped at this pace."""
    stored = events["key_stored"]
    reads = events.reads()
    returned = [i for i, (_, got) in enumerate(reads) if got]
    passes = events["tone_called"]
    latencies = []
    for arrival, i in zip(stored, returned):
        if i + 1 >= len(reads):
            break
        read_at, next_read_at = reads[i][0], reads[i + 1][0]
        # Only keys read in the race, whose next read_key is in the next pass.
        next_pass = events.first_after("tone_called", read_at)
        if next_pass is None or next_pass > next_read_at or not passes or read_at > passes[-1]:
            continue
        shown = events.on_screen(next_read_at)
        if shown is not None:
            latencies.append(shown - arrival)
    return latencies


def start_up(events, launched):
    """Seconds from the launch to the race on screen: the first race pass has
    drawn the road and the cars when it calls read_key; that content in view."""
    first_pass = events.first_after("tone_called", 0)
    check(first_pass is not None, "no race pass recorded")
    first_read = next((t for t, _ in events.reads() if t > first_pass), None)
    check(first_read is not None, "the first race pass read no key")
    shown = events.on_screen(first_read)
    check(shown is not None, "the race never reached the screen")
    return shown - launched


# ---- The phases ----------------------------------------------------------------------------


def menu_shown(font, picture):
    return font.read_row(picture, 2, 10) == "Race again"


def timed_race(s, font):
    """racer_timing through a whole race with keys pressed at random moments;
    returns its events and the moment it was launched."""
    rng = random.Random(SEED)
    s.start(program="racer_timing")
    launched = s.started
    keys = KeyFlood(s.display)
    try:
        keys.press(["6"])  # the blue car stops: the race runs until a computer car wins
        began = time.monotonic()
        next_look = began
        while True:
            time.sleep(rng.uniform(*KEY_GAP_SECONDS))
            if time.monotonic() >= next_look:
                next_look = time.monotonic() + 1.5
                if menu_shown(font, s.grab()):
                    break
            check(time.monotonic() - began < RACE_LIMIT_SECONDS, "the race did not end")
            keys.press(["6"])  # its effect: the car stays stopped
    finally:
        keys.close()
    s.close_window()
    check(s.wait_exit(3) == 0, "racer_timing did not end with status 0")
    return Events(s.stderr()), launched


def timed_start(s):
    s.start(program="racer_timing")
    launched = s.started
    s.key("6")
    time.sleep(0.5)
    s.close_window()
    check(s.wait_exit(3) == 0, "racer_timing did not end with status 0")
    return start_up(Events(s.stderr()), launched)


def cpu_percent(pid):
    """The process's CPU time per wall time, in per cent of one core, over
    CPU_WINDOWS windows."""
    shares = []
    for _ in range(CPU_WINDOWS):
        cpu0, wall0 = process_cpu_seconds(pid), time.monotonic()
        time.sleep(CPU_WINDOW_SECONDS)
        cpu1, wall1 = process_cpu_seconds(pid), time.monotonic()
        shares.append(100 * (cpu1 - cpu0) / (wall1 - wall0))
    return shares


def cpu_and_memory(s, font, restarts):
    """racer: CPU in the race and in the menu, then the resident size after
    the first race and every RESIDENT_EVERY restarts."""
    s.start(program="racer")
    pid = s.game.pid
    keys = KeyFlood(s.display)
    try:
        beeps = BeepCounter(s.wave)
        keys.press(["6"])
        time.sleep(2)
        race = cpu_percent(pid)
        keys.press(["2"])  # into the trees: the crash, the beep, the menu
        s.wait_for(lambda: beeps.poll() >= 1, 10, "no crash beep")
        s.wait_picture(lambda p: menu_shown(font, p), 5, "no menu")
        time.sleep(1)
        menu = cpu_percent(pid)
        first_race = resident_kib(pid)
        mappings = resident_by_mapping(pid)

        resident = []

        def note(n):
            if n % RESIDENT_EVERY == 0:
                resident.append(resident_kib(pid))
                print("  %d restarts, resident %.1f MB" % (n, resident[-1] / 1024), flush=True)

        began = time.monotonic()
        drive_restarts(s, keys, beeps, restarts, note)
        took = time.monotonic() - began
        s.wait_picture(lambda p: menu_shown(font, p), 5, "no menu after the last restart")
        time.sleep(1)
        after = resident_kib(pid)
    finally:
        keys.close()
    s.close_window()
    check(s.wait_exit(3) == 0, "racer did not end with status 0")
    return race, menu, first_race, resident, after, took, mappings


# ---- The table ---------------------------------------------------------------------------------


def row(name, values, worst, unit_scale, fmt, target):
    median = statistics.median(values) * unit_scale
    return "%-40s %9s %9s %5d   %s" % (name, fmt % median, fmt % (worst * unit_scale), len(values), target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="build directory with racer and racer_timing")
    parser.add_argument("--restarts", type=int, default=1000)
    options = parser.parse_args()
    for program in ("racer", "racer_timing"):
        if not os.path.exists(os.path.join(options.bin, program)):
            sys.exit("no %s in %s: configure with -DRACER_BENCHMARKS=ON and build it" % (program, options.bin))
    artifacts = tempfile.mkdtemp(prefix="racer-bench-")
    args = types.SimpleNamespace(bin=options.bin, sanitize="", artifacts=artifacts, scenario="bench")
    font = e2e.Font(os.path.join(HERE, "..", "assets", "cp437-8x8.hex"))

    began = time.monotonic()
    s = e2e.Session(args)
    try:
        print("timing a whole race with racer_timing ...", flush=True)
        events, launched = timed_race(s, font)
        per_second, gaps = race_pace(events)
        latencies = key_to_screen(events)
        check(len(latencies) >= 20, "only %d key presses were timed" % len(latencies))
        starts = [start_up(events, launched)]
        print("timing %d more start-ups ..." % (START_UPS - 1), flush=True)
        for _ in range(START_UPS - 1):
            starts.append(timed_start(s))
        print("CPU and memory of racer, %d restarts ..." % options.restarts, flush=True)
        race_cpu, menu_cpu, first_race, resident, after, took, mappings = cpu_and_memory(s, font, options.restarts)
    except TestFailure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        s.close()

    resident_all = resident + [after]
    print()
    print("%-40s %9s %9s %5s   %s" % ("figure", "median", "worst", "n", "target"))
    print(row("pace (race passes per second)", per_second, min(per_second), 1, "%.1f", "20"))
    print(row("time between race passes (ms)", gaps, max(gaps), 1000, "%.1f", "every one under 100"))
    print(row("key to screen (ms)", latencies, max(latencies), 1000, "%.1f", "median under 100, worst under 150"))
    print(row("CPU in the race (% of one core)", race_cpu, max(race_cpu), 1, "%.1f", "under 5"))
    print(row("CPU in the menu (% of one core)", menu_cpu, max(menu_cpu), 1, "%.1f", "under 5"))
    print(row("start-up to the race on screen (s)", starts, max(starts), 1, "%.2f", "under 1"))
    print(row("resident after the first race (MB)", [first_race], first_race, 1 / 1024, "%.1f", "under 50"))
    print(row("resident over %d restarts (MB)" % options.restarts, resident_all, max(resident_all), 1 / 1024, "%.1f",
              "under 50, flat (%+.1f MB from the first race)" % ((after - first_race) / 1024)))
    print()
    print("%d restarts took %.0f s (%.2f s each); the whole run %.0f s." % (
        options.restarts, took, took / max(options.restarts, 1), time.monotonic() - began))
    print("Largest parts of the resident size after the first race: %s." % ", ".join(
        "%s %.1f MB" % (name, kib / 1024) for kib, name in mappings))
    return 0


if __name__ == "__main__":
    sys.exit(main())

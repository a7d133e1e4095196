#!/usr/bin/python3
"""Benchmark of the real program as a player meets it, in Xvfb with openbox
(the end-to-end tests' sessions, tests/e2e/e2e.py), printing one table of
median and worst values:

- pace: race passes per second over a whole race, and the time between passes;
- key to screen, read back: from an XTest press of "8" or "2" to the first
  read-back of the window that shows the blue car in its new lane, with no
  probe inside the program (bench/window_rows.py reads the road's rows);
- key to screen, probes: from a key press reaching the window to the first
  presented picture that shows its effect, timed inside the program;
- CPU: the process's CPU time per second of wall time in the race and while
  the menu waits, and the race's beside a bare window presenting a picture of
  the same size at the same pace with the same hum (racer_bare_window,
  bench/bare_window.cpp) in the same session; the menu's once more with the
  sound played to a PulseAudio server, as on most desktops, where the game
  pauses its device while nothing plays (OpenAL Soft's file writer, which
  the rest of the run listens through, is never paused);
- start-up: from starting the binary to the race on screen;
- memory: the resident size after the first race and over many restarts.

Pace, the probes' key to screen and start-up are timed inside the program by
`racer_timing`, the same game with its runtime and window built again with
the timing moments on (bench/real_timing.cpp, platform/runtime/timing.h);
the read-back key to screen, CPU and memory are measured on `racer` itself.

    python3 bench/real_program.py --bin BUILD_DIR [--restarts N] [--presses N] [--menu-only]

--menu-only measures only the menu's CPU through PulseAudio.

BUILD_DIR holds racer, racer_timing and racer_bare_window (the preset bench:
scripts/build.sh bench, then --bin build-bench).
"""

import argparse
import bisect
import glob
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import e2e  # noqa: E402
from e2e import TestFailure, check  # noqa: E402
from driving import BeepCounter, KeyFlood, drive_restarts, resident_by_mapping, resident_kib  # noqa: E402
from window_rows import WindowRows, columns_of  # noqa: E402
import sound_server  # noqa: E402

SEED = 1215                     # the moments of the key presses, repeatable
KEY_GAP_SECONDS = (0.25, 0.6)   # between two key presses during the timed race
START_UPS = 6                   # launches timed to the race on screen
CPU_WINDOW_SECONDS = 2.0
CPU_WINDOWS = 8
RESIDENT_EVERY = 100            # restarts between two readings of the resident size
RACE_LIMIT_SECONDS = 180        # a race with the blue car stopped ends in about 50 s
MENU_PAUSE_LIMIT_SECONDS = 5    # the game pauses its device a second after the menu's beep
BARE_TITLE = "racer bare window"

# Key to screen read back: the blue car, stopped, changes lane with "8" and
# back with "2"; the window's rows through each lane's widest sprite row tell
# where the cars are.
PRESSES = 100
WIDTH = e2e.WIDTH
UPPER_ROW, LOWER_ROW = 33, 45        # the lanes' cars are put at rows 31 and 43; their widest row is 2 below
# The cars are put over the road's dark grey by exclusive or: on the road the
# red, green and blue cars show light red, light green and light blue.
RED, GREEN, BLUE = (255, 85, 85), (85, 255, 85), (85, 85, 255)
ROAD = (85, 85, 85)
CAR_BODY = 8                         # the widest row of a car, in pixels
# The car's lane is only changed where no car can come within a car's length
# (10 px) before it is back: a car moves at most 2 px a pass, and the blue
# car spends at most about 0.4 s (8 passes) in the upper lane.
CLEARANCE = 30
BEFORE_UP_SECONDS = (0.10, 0.30)     # after the car is back in its lane, before "8"
BEFORE_DOWN_SECONDS = (0.05, 0.15)   # after the car is seen in the upper lane, before "2"
SEEN_LIMIT_SECONDS = 2.0             # a press not in view by then is a fault
# Knocking the green car out: the blue car stays up to KNOCK_OUT_SECONDS in
# the upper lane, in which the others move at most 2 px a pass (80 px), so
# they must be at least KNOCK_OUT_FROM from the left edge when it goes up.
KNOCK_OUT_SECONDS = 1.5
KNOCK_OUT_FROM = 100
KNOCK_OUT_LOOK_SECONDS = 0.02
BEEP_HEARD_SECONDS = 0.5             # from a beep's call to its sound in OpenAL Soft's file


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
    next pass, which begins with its play_tone (tone_called). The presenter
    copies the picture only when the game tells it of a finished one, at the
    game's waits; a pass draws in microseconds and waits first in its own
    read_key, so the first copy after the next pass began holds that pass
    whole, and the effect is in view once that copy has been presented. Keys
    are matched to the read_key calls that returned them in order: the buffer
    is first in, first out, and none is dropped at this pace."""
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
        shown = events.on_screen(next_pass)
        if shown is not None:
            latencies.append(shown - arrival)
    return latencies


def start_up(events, launched):
    """Seconds from the launch to the race on screen: the first race pass,
    whole in the first copy after it began (see key_to_screen), in view."""
    first_pass = events.first_after("tone_called", 0)
    check(first_pass is not None, "no race pass recorded")
    shown = events.on_screen(first_pass)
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


def read_back_key_to_screen(s, presses, program="racer"):
    """racer races with the blue car stopped; "8" and "2" are pressed through
    XTest at random moments, and the window's lane rows are read back in a
    tight loop until the car shows in its new lane. Returns the seconds from
    each press to the read that showed it (at most one poll period late), the
    durations of the reads, the times between reads, the crash or knock-out
    beeps heard meanwhile, the races it took (it races again when a race ends
    first) and the moments of each press and of the read that showed it."""
    rng = random.Random(SEED)
    latencies, reads, periods, moments = [], [], [], []
    beeps_heard = 0
    races = 0
    while len(latencies) < presses:
        races += 1
        check(races <= presses // 20 + 3, "too many races for %d presses" % presses)
        s.start(program=program)
        keys = KeyFlood(s.display)
        reader = None
        try:
            beeps = BeepCounter(s.wave)
            reader = WindowRows(s.display, s.window, WIDTH, UPPER_ROW, LOWER_ROW + 1)
            keys.press(["6"])  # stopped, the car is passed by the others; it never laps
            s.wait_for(lambda: blue_in(reader.read(), LOWER_ROW), 10 * s.slow, "the race did not appear")
            race_on = knock_out_green(reader, keys)
            time.sleep(BEEP_HEARD_SECONDS)
            beeps_before = beeps.poll()  # the knock-out's beep, and nothing else, so far

            def pressed(key, row):
                """Presses `key`, then reads until the car shows in `row`."""
                began = time.monotonic()
                keys.press([key])
                last = None
                while True:
                    read_began = time.monotonic()
                    rows = reader.read()
                    read_ended = time.monotonic()
                    reads.append(read_ended - read_began)
                    if last is not None:
                        periods.append(read_ended - last)
                    last = read_ended
                    if blue_in(rows, row):
                        moments.append((began, read_ended))
                        return read_ended - began
                    if read_ended - began > SEEN_LIMIT_SECONDS:
                        return None

            while race_on and len(latencies) < presses:
                time.sleep(rng.uniform(*BEFORE_UP_SECONDS))
                rows = reader.read()
                if not blue_in(rows, LOWER_ROW):
                    break  # the race is over
                if not clear_to_change_lane(rows):
                    continue
                up, down = pressed("8", UPPER_ROW), None
                if up is not None:
                    time.sleep(rng.uniform(*BEFORE_DOWN_SECONDS))
                    down = pressed("2", LOWER_ROW)
                if up is None or down is None:
                    # The race may have ended meanwhile (its banner stays 2 s);
                    # a race still on that did not show the key is a fault.
                    time.sleep(SEEN_LIMIT_SECONDS)
                    rows = reader.read()
                    check(not blue_in(rows, LOWER_ROW) and not blue_in(rows, UPPER_ROW),
                          "a lane change was not in view %.1f s after its key" % SEEN_LIMIT_SECONDS)
                    break
                latencies += [up, down]
            time.sleep(BEEP_HEARD_SECONDS)
            beeps_heard += beeps.poll() - beeps_before
        finally:
            if reader is not None:
                reader.close()
            keys.close()
        s.close_window()
        check(s.wait_exit(3) == 0, "racer did not end with status 0")
    return latencies[:presses], reads, periods, beeps_heard, races, moments


def blue_in(rows, y):
    return rows is not None and bool(columns_of(rows[y], BLUE))


def upper_lane_cars(rows):
    """The stretches of the upper lane's row off the road: [first column,
    last column, {colours}]. Cars on top of each other mix their colours."""
    reds, greens, blues = rows[UPPER_ROW]
    runs = []
    for x in range(len(reds)):
        colour = (reds[x], greens[x], blues[x])
        if colour == ROAD:
            continue
        if runs and runs[-1][1] == x - 1:
            runs[-1][1] = x
            runs[-1][2].add(colour)
        else:
            runs.append([x, x, {colour}])
    return runs


def clear_to_change_lane(rows):
    """True when the blue car (in the lower lane) can go up and come back
    without a car coming within a car's length of it or of each other: every
    other car a whole car of one colour at least CLEARANCE from the blue car,
    from the other car and from the left edge (whence it comes back on the
    right)."""
    blue = columns_of(rows[LOWER_ROW], BLUE)
    if not blue:
        return False
    runs = upper_lane_cars(rows)
    for first, last, colours in runs:
        if last - first + 1 != CAR_BODY or colours not in ({RED}, {GREEN}):
            return False
        if abs(first - min(blue)) < CLEARANCE or first < CLEARANCE:
            return False
    return all(b[0] - a[0] >= CLEARANCE for a, b in zip(runs, runs[1:]))


def green_out(rows):
    return all(colours == {RED} for _, _, colours in upper_lane_cars(rows))


def knock_out_green(reader, keys):
    """The red and green cars, passing the stopped blue car at random speeds,
    keep close to each other for long stretches, where a lane change could
    not be timed. So first, untimed: once they are side by side far ahead of
    the blue car, it goes up into their lane until the game knocks the green
    car out (with a beep), then back. Returns False when the race ended."""
    while True:
        time.sleep(KNOCK_OUT_LOOK_SECONDS)
        rows = reader.read()
        if not blue_in(rows, LOWER_ROW):
            return False
        if green_out(rows):
            return True
        runs = upper_lane_cars(rows)
        blue = min(columns_of(rows[LOWER_ROW], BLUE))
        together = len(runs) == 1 and runs[0][1] - runs[0][0] + 1 > CAR_BODY
        if not together or not KNOCK_OUT_FROM <= runs[0][0] <= blue - CLEARANCE:
            continue
        keys.press(["8"])
        deadline = time.monotonic() + KNOCK_OUT_SECONDS
        while time.monotonic() < deadline and not green_out(reader.read()):
            time.sleep(KNOCK_OUT_LOOK_SECONDS)
        keys.press(["2"])
        back_by = time.monotonic() + SEEN_LIMIT_SECONDS
        while not blue_in(reader.read(), LOWER_ROW):
            if time.monotonic() > back_by:
                return False
            time.sleep(KNOCK_OUT_LOOK_SECONDS)


def threads_cpu(pid):
    """{thread id: (name, CPU nanoseconds, times run)} for every running
    thread of the process, as the scheduler counts them to the nanosecond
    (/proc/PID/task/*/schedstat): /proc/PID/stat's 10 ms ticks cannot tell
    0.5 % over a few seconds."""
    threads = {}
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(os.path.join(task, "comm")) as f:
                name = f.read().strip()
            with open(os.path.join(task, "schedstat")) as f:
                ran, _, runs = (int(v) for v in f.read().split())
        except (FileNotFoundError, ProcessLookupError):
            continue  # a thread that has just ended
        threads[int(os.path.basename(task))] = (name, ran, runs)
    return threads


def cpu_percent(pid):
    """The process's CPU time per wall time, in per cent of one core, over
    CPU_WINDOWS windows; and each thread's share and times run per second
    over them all, as "name share/runs" in the order the threads began."""
    shares = []
    first, began = threads_cpu(pid), time.monotonic()
    for _ in range(CPU_WINDOWS):
        cpu0, wall0 = sum(t[1] for t in threads_cpu(pid).values()), time.monotonic()
        time.sleep(CPU_WINDOW_SECONDS)
        cpu1, wall1 = sum(t[1] for t in threads_cpu(pid).values()), time.monotonic()
        shares.append(100 * (cpu1 - cpu0) / 1e9 / (wall1 - wall0))
    last, wall = threads_cpu(pid), time.monotonic() - began
    by_thread = ["%s %.2f %%/%.0f" % (last[t][0], 100 * (last[t][1] - first[t][1]) / 1e9 / wall,
                                     (last[t][2] - first[t][2]) / wall)
                 for t in sorted(last) if t in first and last[t][2] > first[t][2]]
    return shares, by_thread


def bare_window_cpu(s):
    """racer_bare_window's CPU per wall second in the same session, measured
    as the race's, with OpenAL Soft writing its hum to a file of its own."""
    env = dict(s.env)
    wave = os.path.join(s.work, "bare.wav")
    conf = os.path.join(s.work, "bare-alsoft.conf")
    with open(conf, "w") as f:
        f.write("[general]\ndrivers = wave\n[wave]\nfile = %s\n" % wave)
    env["ALSOFT_CONF"] = conf
    errors = os.path.join(s.work, "bare-stderr.txt")
    with open(errors, "wb") as err:
        bare = subprocess.Popen([os.path.join(s.args.bin, "racer_bare_window")], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
    try:
        def window():
            check(bare.poll() is None, "racer_bare_window ended early")
            ids = s.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % BARE_TITLE]).split()
            return ids[0].decode() if ids else None

        window_id = s.wait_for(window, 20, "racer_bare_window showed no window")
        time.sleep(2)
        shares, by_thread = cpu_percent(bare.pid)
        s.run(["wmctrl", "-i", "-c", window_id], check_status=True)
        try:
            check(bare.wait(3) == 0, "racer_bare_window did not end with status 0")
        except subprocess.TimeoutExpired:
            raise TestFailure("racer_bare_window did not end when its window was closed")
    finally:
        if bare.poll() is None:
            bare.kill()
            bare.wait()
    with open(errors, "rb") as f:
        check(not f.read().strip(), "racer_bare_window wrote to standard error")
    check(e2e.loud_samples(wave) > 1000, "racer_bare_window played no hum")
    return shares, by_thread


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
        race, race_threads = cpu_percent(pid)
        keys.press(["2"])  # into the trees: the crash, the beep, the menu
        s.wait_for(lambda: beeps.poll() >= 1, 10, "no crash beep")
        s.wait_picture(lambda p: menu_shown(font, p), 5, "no menu")
        time.sleep(1)
        menu, menu_threads = cpu_percent(pid)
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
    return race, menu, first_race, resident, after, took, mappings, (race_threads, menu_threads)


def menu_cpu_through_sound_server(s, font):
    """racer's CPU in the menu with its sound on a PulseAudio server of its
    own (a stereo null sink), measured from the moment the server shows the
    game's stream corked: the game has paused its device, as it does a
    second after the last tone. Returns the shares, the threads' shares, and
    whether the stream was corked (False: measured after waiting for it in
    vain, as a build that never pauses its device)."""
    server = sound_server.SoundServer("stereo", s.slow)
    try:
        conf = os.path.join(s.work, "pulse.conf")
        with open(conf, "w") as f:
            f.write("[general]\ndrivers = pulse\n")
        s.start(program="racer", extra_env=dict(server.client_env(), ALSOFT_CONF=conf))
        pid = s.game.pid
        s.key("6")
        time.sleep(1)
        s.key("2")  # into the trees: the crash, the beep, the menu
        s.wait_picture(lambda p: menu_shown(font, p), 10, "no menu")
        try:
            s.wait_for(lambda: server.corked() == [True], MENU_PAUSE_LIMIT_SECONDS * s.slow, "")
            corked = True
        except TestFailure:
            corked = False
        menu, menu_threads = cpu_percent(pid)
        s.close_window()
        check(s.wait_exit(3) == 0, "racer did not end with status 0")
        return menu, menu_threads, corked
    finally:
        server.close()


# ---- The table ---------------------------------------------------------------------------------


def row(name, values, worst, unit_scale, fmt, target, median=None):
    median = statistics.median(values) if median is None else median
    return "%-44s %9s %9s %5d   %s" % (name, fmt % (median * unit_scale), fmt % (worst * unit_scale), len(values),
                                        target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="build directory with racer, racer_timing, racer_bare_window")
    parser.add_argument("--restarts", type=int, default=1000)
    parser.add_argument("--presses", type=int, default=PRESSES, help="key presses timed by reading the window back")
    parser.add_argument("--menu-only", action="store_true", help="only the menu's CPU through PulseAudio")
    options = parser.parse_args()
    for program in ("racer", "racer_timing", "racer_bare_window"):
        if not os.path.exists(os.path.join(options.bin, program)):
            sys.exit("no %s in %s: build it with scripts/build.sh bench (or -DRACER_BENCHMARKS=ON)" % (program, options.bin))
    artifacts = tempfile.mkdtemp(prefix="racer-bench-")
    args = types.SimpleNamespace(bin=options.bin, sanitize="", artifacts=artifacts, scenario="bench")
    font = e2e.Font(os.path.join(HERE, "..", "assets", "cp437-8x8.hex"))

    began = time.monotonic()
    loads = [os.getloadavg()]
    s = e2e.Session(args)
    if options.menu_only:
        try:
            pulse_menu, pulse_threads, corked = menu_cpu_through_sound_server(s, font)
        except TestFailure as failure:
            print("FAILED: %s" % failure)
            return 1
        finally:
            s.close()
        print_pulse_menu(pulse_menu, pulse_threads, corked, [loads[0], os.getloadavg()])
        return 0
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
        print("timing %d key presses by reading the window back ..." % options.presses, flush=True)
        seen, reads, periods, beeps_heard, races, _ = read_back_key_to_screen(s, options.presses)
        loads.append(os.getloadavg())
        print("CPU of racer_bare_window ...", flush=True)
        bare_cpu, bare_threads = bare_window_cpu(s)
        print("CPU and memory of racer, %d restarts ..." % options.restarts, flush=True)
        race_cpu, menu_cpu, first_race, resident, after, took, mappings, (race_threads, menu_threads) = \
            cpu_and_memory(s, font, options.restarts)
        print("CPU of racer in the menu through PulseAudio ...", flush=True)
        pulse_menu, pulse_threads, corked = menu_cpu_through_sound_server(s, font)
        loads.append(os.getloadavg())
    except TestFailure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        s.close()

    resident_all = resident + [after]
    bare_median = statistics.median(bare_cpu)
    print()
    print("%-44s %9s %9s %5s   %s" % ("figure", "median", "worst", "n", "target"))
    print(row("pace (race passes per second)", per_second, min(per_second), 1, "%.1f", "20"))
    print(row("time between race passes (ms)", gaps, max(gaps), 1000, "%.1f", "every one under 100"))
    print(row("key to screen, read back (ms)", seen, max(seen), 1000, "%.1f", "median under 40, worst under 70"))
    print(row("  the read-back's poll period (ms)", periods, max(periods), 1000, "%.2f", "(its resolution)"))
    print(row("  one read of the lanes' rows (ms)", reads, max(reads), 1000, "%.2f", ""))
    print(row("key to screen, probes (ms)", latencies, max(latencies), 1000, "%.1f",
              "median under 40, worst under 70"))
    print(row("CPU of the bare window (% of one core)", bare_cpu, max(bare_cpu), 1, "%.2f", ""))
    print(row("CPU in the race (% of one core)", race_cpu, max(race_cpu), 1, "%.2f", ""))
    print(row("CPU in the race / the bare window's median", race_cpu, max(race_cpu), 1 / bare_median,
              "%.2f", "at most 1.0", median=statistics.median(race_cpu)))
    print(row("CPU in the menu, file writer (% of one core)", menu_cpu, max(menu_cpu), 1, "%.2f", ""))
    print(row("CPU in the menu, PulseAudio (% of one core)", pulse_menu, max(pulse_menu), 1, "%.2f", "under 0.5"))
    print(row("start-up to the race on screen (s)", starts, max(starts), 1, "%.2f", "under 1"))
    print(row("resident after the first race (MB)", [first_race], first_race, 1 / 1024, "%.1f", "under 50"))
    print(row("resident over %d restarts (MB)" % options.restarts, resident_all, max(resident_all), 1 / 1024, "%.1f",
              "under 50, flat (%+.1f MB from the first race)" % ((after - first_race) / 1024)))
    print()
    print("Key presses read back over %d race(s); beeps heard meanwhile (a car knocked out): %d." % (
        races, beeps_heard))
    print("%d restarts took %.0f s (%.2f s each); the whole run %.0f s." % (
        options.restarts, took, took / max(options.restarts, 1), time.monotonic() - began))
    print("Load average (1, 5, 15 min) at the start, after the key presses and at the end: %s." % "; ".join(
        "%.2f %.2f %.2f" % load for load in loads))
    print("CPU by thread (share of one core / times run a second), in the order they began:")
    for name, threads in (("bare window", bare_threads), ("race", race_threads), ("menu", menu_threads),
                          ("menu, pulse", pulse_threads)):
        print("  %-12s %s" % (name, ", ".join(threads)))
    print("The device was %s in the menu through PulseAudio." % ("paused" if corked else "never paused"))
    print("Largest parts of the resident size after the first race: %s." % ", ".join(
        "%s %.1f MB" % (name, kib / 1024) for kib, name in mappings))
    return 0


def print_pulse_menu(shares, threads, corked, loads):
    print()
    print("%-44s %9s %9s %5s   %s" % ("figure", "median", "worst", "n", "target"))
    print(row("CPU in the menu, PulseAudio (% of one core)", shares, max(shares), 1, "%.2f", "under 0.5"))
    print("The device was %s in the menu." % ("paused" if corked else "never paused"))
    print("CPU by thread (share of one core / times run a second): %s" % ", ".join(threads))
    print("Load average (1, 5, 15 min) at the start and at the end: %s." % "; ".join(
        "%.2f %.2f %.2f" % load for load in loads))


if __name__ == "__main__":
    sys.exit(main())

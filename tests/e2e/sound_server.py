#!/usr/bin/python3
"""The real game heard through a real sound server, as on most desktops.

Each scenario starts its own PulseAudio server in system mode (as root it
runs no other way) with a private socket in a fresh world-writable directory
and a null sink of one speaker layout (at the game's 44.1 kHz, or at 48 kHz
as on most desktops) as its only and so default sink. The real `racer`
plays to it through OpenAL Soft's PulseAudio driver while `parec` records
the sink's monitor; a race is run, steered into the trees
with "2", and the recording must hold the hum at full level and 100 Hz with
no gap, then the crash beep at 784 Hz, on the front left and right speakers
alike (on the one speaker of a mono sink). In `pulse_resume` the game first
waits in the menu until it has paused its device (PulseAudio shows the
game's stream corked), and the race after "5" is the one heard: a device
paused while nothing plays must wake at the first tone and play it all.

    sound_server.py --bin BUILD_DIR --font FONT_HEX [--sanitize NAME] SCENARIO

Without pulseaudio installed a scenario fails: a suite that heard nothing
must not pass.
"""

import array
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e  # noqa: E402
from e2e import TestFailure, check  # noqa: E402

# ---- What the game plays -------------------------------------------------------------

GAME_RATE = 44100             # frames a second the game plays at
DESKTOP_RATE = 48000          # what most desktops' sound servers run at
SAMPLE_MAX = 32767            # full scale of a 16-bit sample
# A sample this loud is sound, not a resampler's faint ringing next to
# silence (-30 dB).
AUDIBLE = SAMPLE_MAX // 32
HUM_HZ = 100.0
BEEP_HZ = 783.99
# How far below full scale a peak may be. The game synthesises the hum's peak
# at 32,693 (its 441-frame cycle never lands on the triangle's very top) and
# the beep's at 32,766; with the sink at the game's rate and the stream at
# full volume PulseAudio neither resamples nor scales, and both arrive
# exactly so. A 48 kHz sink resamples: the beep's corners come out rounded,
# peaking about 0.5 % lower, the hum's within 0.3 %. 3 % leaves room for
# another resampler, while a level lowered by as little as 1 dB (11 %), or a
# tone panned across speakers (-3 dB or less on each), is far outside it.
PEAK_TOLERANCE = 0.03
# The tones arrive at the game's pitch whatever the sink's rate (through a
# 48 kHz sink within 0.03 Hz); 1 % is above what a lost fragment or two
# would shift, and far below a tone played at the wrong rate (9 % for
# 44.1 kHz taken as 48 kHz).
FREQUENCY_TOLERANCE = 0.01
LONGEST_GAP_SECONDS = 0.02    # a run of silence longer than this inside the hum is a gap
# parec is handed what it records in pieces this long (by default 2 s).
RECORD_FRAGMENT_MILLISECONDS = 20
RACE_SECONDS = 1.5            # of hum recorded before the crash
GAP_ATTEMPTS = 3              # races run before a gap in the hum fails the test
# The game pauses its device after a second of nothing to play; past this
# the menu has not paused it at all.
PAUSE_LIMIT_SECONDS = 10
# A race during which the machine held up even this test's own thread by as
# long as a gap can tell nothing about gaps: it is run again, up to this
# many times, and only races the machine let run count as attempts.
STALL_POLL_SECONDS = 0.002
MACHINE_STALLED_RACES = 6

BEEP_SECONDS = 0.2
BEEP_LENGTH_TOLERANCE_SECONDS = 0.02
WHOLE_CYCLE_TOLERANCE = 0.1     # a cycle this far off the typical one was cut or stretched
BEEP_RUN_CYCLES = 8             # short cycles in a row that make the beep (it has about 156)
QUIET_AFTER_BEEP_SECONDS = 0.2  # of silence after the beep: everything the game played is in

# The speakers the player must hear the tones on: front left and right, or
# the one speaker of a mono output. The others (centre, rear, side, low
# frequency) stay out of the checks.
CARRIERS = ("front-left", "front-right", "mono")

# Sinks: the speaker layouts OpenAL Soft offers, as PulseAudio channel maps,
# at the game's rate, and mono and stereo once more at a desktop's usual rate,
# where PulseAudio resamples what the game plays.
LAYOUTS = {
    "mono": ("mono", GAME_RATE),
    "stereo": ("front-left,front-right", GAME_RATE),
    "quad": ("front-left,front-right,rear-left,rear-right", GAME_RATE),
    "5.1": ("front-left,front-right,front-center,lfe,rear-left,rear-right", GAME_RATE),
    "6.1": ("front-left,front-right,front-center,lfe,rear-center,side-left,side-right", GAME_RATE),
    "7.1": ("front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right", GAME_RATE),
    "mono_48k": ("mono", DESKTOP_RATE),
    "stereo_48k": ("front-left,front-right", DESKTOP_RATE),
}


# ---- The server -------------------------------------------------------------------------


class SoundServer:
    """A PulseAudio server of this test's own with one null sink of the given
    speaker layout; `close()` ends it and anything recording from it."""

    def __init__(self, layout, slow):
        self.channel_map, self.rate = LAYOUTS[layout]
        self.channels = len(self.channel_map.split(","))
        self.slow = slow
        self.process = None
        self.recorder = None
        # System mode drops to the "pulse" user before making its socket.
        self.directory = tempfile.mkdtemp(prefix="racer-pulse-")
        os.chmod(self.directory, 0o1777)
        self.socket = os.path.join(self.directory, "native")
        self.sink = "racer_%d_%s" % (os.getpid(), layout.replace(".", "_"))
        self.log_path = os.path.join(self.directory, "server.log")
        self.env = dict(os.environ, PULSE_SERVER="unix:" + self.socket)
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        command = [
            "pulseaudio", "--system", "--disallow-exit", "--exit-idle-time=-1",
            "-n", "--daemonize=no", "--use-pid-file=no",
            "-L", "module-null-sink sink_name=%s format=s16le rate=%d channels=%d channel_map=%s" % (
                self.sink, self.rate, self.channels, self.channel_map),
            "-L", "module-native-protocol-unix auth-anonymous=1 socket=%s" % self.socket,
        ]
        # Not on the machine's system bus: the server stays this test's own.
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.directory, "no-bus"))
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            start_new_session=True)
        try:
            e2e.Session.wait_for(self._sink_ready, 20 * self.slow, "the sound server did not start")
        except TestFailure as failure:
            raise TestFailure("%s: %s" % (failure, self.log()))

    def _sink_ready(self):
        check(self.process.poll() is None, "the sound server ended at start: %s" % self.log())
        if not os.path.exists(self.socket):
            return False
        result = subprocess.run(["pactl", "list", "short", "sinks"], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=10 * self.slow)
        return result.returncode == 0 and self.sink.encode() in result.stdout

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def record(self, path):
        """Starts recording the sink's monitor into `path`: raw 16-bit frames
        at the sink's rate, channels in the sink's order."""
        self.recorder_log = os.path.join(self.directory, "parec.log")
        with open(self.recorder_log, "wb") as log:
            self.recorder = subprocess.Popen(
                ["parec", "--device=%s.monitor" % self.sink, "--raw", "--format=s16le", "--rate=%d" % self.rate,
                 "--channels=%d" % self.channels, "--channel-map=%s" % self.channel_map,
                 "--latency-msec=%d" % RECORD_FRAGMENT_MILLISECONDS, path],
                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        # The null sink plays silence when nothing else: the file grows at once.
        e2e.Session.wait_for(lambda: self.recorder.poll() is None and os.path.exists(path)
                             and os.path.getsize(path) > 0 or self._recorder_failed(),
                             10 * self.slow, "parec recorded nothing from the sink's monitor")

    def _recorder_failed(self):
        if self.recorder.poll() is not None:
            with open(self.recorder_log, "rb") as f:
                raise TestFailure("parec ended: %s" % f.read().decode(errors="replace"))
        return False

    def corked(self):
        """Whether each playback stream on the server is corked (paused), in
        PulseAudio's order: [] while no client plays."""
        result = subprocess.run(["pactl", "list", "sink-inputs"], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=10 * self.slow)
        check(result.returncode == 0, "pactl could not list the playback streams: %r" % result.stderr)
        return [state == b"yes" for state in re.findall(rb"Corked: (yes|no)", result.stdout)]

    def client_env(self):
        """What the game needs to play on this server."""
        return {"PULSE_SERVER": "unix:" + self.socket, "ALSOFT_DRIVERS": "pulse"}

    def close(self):
        for p in (self.recorder, self.process):
            e2e.stop_process(p)
        shutil.rmtree(self.directory, ignore_errors=True)


# ---- Listening to the recording ----------------------------------------------------------


class Recording:
    """The frames recorded so far, one array of samples per speaker."""

    def __init__(self, path, channel_map, rate):
        self.rate = rate
        self.names = channel_map.split(",")
        samples = array.array("h")
        with open(path, "rb") as f:
            blob = f.read()
        samples.frombytes(blob[:len(blob) // (2 * len(self.names)) * 2 * len(self.names)])
        if sys.byteorder != "little":
            samples.byteswap()
        self.channels = {name: samples[i::len(self.names)] for i, name in enumerate(self.names)}
        self.frames = len(samples) // len(self.names)

    def carriers(self):
        return [name for name in self.names if name in CARRIERS]


def hum_recorded_seconds(path, server):
    """Seconds recorded since the first audible sample of the first carrier."""
    recording = Recording(path, server.channel_map, server.rate)
    if not recording.carriers():
        return 0
    samples = recording.channels[recording.carriers()[0]]
    heard = next((n for n, v in enumerate(samples) if abs(v) > AUDIBLE), None)
    return 0 if heard is None else (len(samples) - heard) / server.rate


def upward_crossings(samples, start, end):
    """The frames n in [start, end) where the wave crosses zero upward
    (samples[n - 1] < 0 <= samples[n]), each with the fractional position of
    the crossing between the two samples."""
    found = []
    for n in range(max(start, 1), end):
        a, b = samples[n - 1], samples[n]
        if a < 0 <= b:
            found.append((n, n - 1 + (-a) / (b - a)))
    return found


def find_beep(samples, rate):
    """(first frame, end frame) of the first beep, or None while it is not
    over. Every tone starts rising from zero, so the beep starts at the first
    upward crossing that begins a run of loud cycles far shorter than the
    hum's (not a stray short one where the hum broke off, nor a resampling
    server's faint ringing around silence); it ends after its last audible
    sample, once silence has followed."""
    split = (rate / HUM_HZ + rate / BEEP_HZ) / 2
    crossings = upward_crossings(samples, 1, len(samples))
    short = [y - x < split and max(samples[n:m]) > AUDIBLE
             for (n, x), (m, y) in zip(crossings, crossings[1:])]
    start = next((crossings[i][0] for i in range(len(short) - BEEP_RUN_CYCLES + 1)
                  if all(short[i:i + BEEP_RUN_CYCLES])), None)
    if start is None:
        return None
    quiet = int(rate * QUIET_AFTER_BEEP_SECONDS)
    run = 0
    for n in range(start, len(samples)):
        run = run + 1 if samples[n] == 0 else 0
        if run == quiet:
            end = n + 1 - quiet
            while abs(samples[end - 1]) <= AUDIBLE:
                end -= 1
            return start, end
    return None   # still sounding, or not enough silence recorded after it


def frequency(samples, start, end, rate):
    """The pitch in [start, end): the mean length of its whole cycles, from
    one upward crossing to the next, leaving out those cut short or
    stretched where the sound broke off (the gap check judges those)."""
    crossings = upward_crossings(samples, start, end)
    lengths = [y - x for (n, x), (m, y) in zip(crossings, crossings[1:]) if max(samples[n:m]) > AUDIBLE]
    if not lengths:
        return 0.0
    typical = statistics.median(lengths)
    whole = [v for v in lengths if abs(v - typical) <= typical * WHOLE_CYCLE_TOLERANCE]
    return rate / statistics.fmean(whole)


def longest_quiet_run(samples, start, end):
    """The longest run of samples in [start, end) that are silence or all but
    silence: zeros, or a resampler's ringing where the sound broke off. The
    hum itself passes through that band in a few samples at each crossing."""
    longest = run = 0
    for v in samples[start:end]:
        run = run + 1 if abs(v) <= AUDIBLE else 0
        longest = max(longest, run)
    return longest


def quiet_time(samples, start, end, rate):
    """Frames in [start, end) that lie in runs of quiet longer than a beep's
    cycle: where the sound broke off, not where its wave crosses zero."""
    longest_crossing = rate / BEEP_HZ
    total = run = 0
    for v in samples[start:end]:
        if abs(v) <= AUDIBLE:
            run += 1
            continue
        total += run if run > longest_crossing else 0
        run = 0
    return total + (run if run > longest_crossing else 0)


class Gap(TestFailure):
    """A gap in the hum, the one fault a busy machine alone can cause."""


class StallWatch:
    """Watches, on a thread of its own, how late the machine wakes a thread
    that sleeps STALL_POLL_SECONDS at a time: the longest lateness seen
    between start() and stop() is a hold-up that would leave the same gap
    in any program's sound."""

    def __init__(self):
        self.longest = 0.0
        self._running = False
        self._thread = None

    def start(self):
        self._running = True
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def stop(self):
        self._running = False
        if self._thread is not None:
            self._thread.join()

    def _watch(self):
        while self._running:
            asked = time.monotonic() + STALL_POLL_SECONDS
            time.sleep(STALL_POLL_SECONDS)
            self.longest = max(self.longest, time.monotonic() - asked)


def check_hearing(recording, layout, held_up=0.0):
    """The checks on one layout's recording; returns lines of figures.
    Raises Gap when a gap in the hum is all that is wrong, or a beep cut
    short while the machine held threads up for `held_up` seconds (the
    recorder loses what it is too late to take)."""
    carriers = recording.carriers()
    check(carriers, "the %s layout has no front speaker" % layout)
    reference = recording.channels[carriers[0]]
    rate = recording.rate
    figures = []
    gaps = []
    for name in carriers:
        samples = recording.channels[name]
        heard = next((n for n, v in enumerate(samples) if abs(v) > AUDIBLE), None)
        check(heard is not None, "%s, %s: the recording is silent" % (layout, name))
        beep = find_beep(samples, rate)
        if beep is None and held_up >= LONGEST_GAP_SECONDS:
            raise Gap("%s, %s: no crash beep followed by silence recorded in time" % (layout, name))
        check(beep is not None, "%s, %s: no crash beep followed by silence" % (layout, name))
        beep_start, beep_end = beep
        check(beep_start - heard >= rate * RACE_SECONDS / 2,
              "%s, %s: only %.2f s of hum before the beep" % (layout, name, (beep_start - heard) / rate))
        hum_peak = max(max(samples[heard:beep_start]), -min(samples[heard:beep_start]))
        beep_peak = max(max(samples[beep_start:beep_end]), -min(samples[beep_start:beep_end]))
        hum_hz = frequency(samples, heard, beep_start, rate)
        beep_hz = frequency(samples, beep_start, beep_end, rate)
        gap = longest_quiet_run(samples, heard, beep_start)
        cycles = upward_crossings(samples, heard, beep_start)
        lengths = [y - x for (n, x), (m, y) in zip(cycles, cycles[1:]) if max(samples[n:m]) > AUDIBLE]
        figures.append("%s: hum peak %d at %.2f Hz (cycles %d to %d frames), longest quiet run %.1f ms; "
                       "beep peak %d at %.2f Hz for %.3f s" % (
                           name, hum_peak, hum_hz, min(lengths), max(lengths), gap * 1000 / rate,
                           beep_peak, beep_hz, (beep_end - beep_start) / rate))

        for what, peak in (("hum", hum_peak), ("beep", beep_peak)):
            check(peak >= SAMPLE_MAX * (1 - PEAK_TOLERANCE),
                  "%s, %s: the %s peaks at %d, not at full level" % (layout, name, what, peak))
        check(abs(hum_hz - HUM_HZ) <= HUM_HZ * FREQUENCY_TOLERANCE,
              "%s, %s: the hum is at %.2f Hz" % (layout, name, hum_hz))
        check(abs(beep_hz - BEEP_HZ) <= BEEP_HZ * FREQUENCY_TOLERANCE,
              "%s, %s: the beep is at %.2f Hz" % (layout, name, beep_hz))
        # A drop-out inside the beep stretches it by its silence, which a
        # busy machine alone can cause: it counts as a gap (the race is run
        # again), and the length judged is the time the beep sounds.
        beep_gap = longest_quiet_run(samples, beep_start, beep_end)
        sounding = (beep_end - beep_start - quiet_time(samples, beep_start, beep_end, rate)) / rate
        resumed = next((n for n in range(beep_end, len(samples)) if abs(samples[n]) > AUDIBLE), None)
        if resumed is not None:
            # A drop-out longer than the silence taken as the beep's end:
            # the beep broke off and went on, which is a gap too.
            gaps.append("%s, %s: the beep broke off for %.1f ms" % (layout, name, (resumed - beep_end) * 1000 / rate))
            continue
        beep_length = "%s, %s: the beep sounds for %.3f s" % (layout, name, sounding)
        if abs(sounding - BEEP_SECONDS) > BEEP_LENGTH_TOLERANCE_SECONDS and held_up >= LONGEST_GAP_SECONDS:
            gaps.append(beep_length)
            continue
        check(abs(sounding - BEEP_SECONDS) <= BEEP_LENGTH_TOLERANCE_SECONDS, beep_length)
        if gap > rate * LONGEST_GAP_SECONDS:
            gaps.append("%s, %s: a gap of %.1f ms in the hum" % (layout, name, gap * 1000 / rate))
        if beep_gap > rate * LONGEST_GAP_SECONDS:
            gaps.append("%s, %s: a gap of %.1f ms in the beep" % (layout, name, beep_gap * 1000 / rate))
        if samples != reference:
            differ = next(n for n, (a, b) in enumerate(zip(samples, reference)) if a != b)
            raise TestFailure("%s: %s and %s differ from frame %d (%d against %d)" % (
                layout, name, carriers[0], differ, samples[differ], reference[differ]))
    if gaps:
        raise Gap("; ".join(gaps))
    return figures


# ---- Scenarios ---------------------------------------------------------------------------


def hear_race(s, args, expected, layout, after_pause=False):
    """A race on a server whose only sink has `layout`, recorded from the
    sink's monitor, then checked; with `after_pause`, the race after the
    menu has paused the device. A machine too busy to run the sound
    threads in time leaves gaps in any program's sound; so a gap alone sends
    the race round again, and only a gap in every attempt fails."""
    attempt = stalled = 0
    while True:
        attempt += 1
        watch = StallWatch()
        try:
            figures = race_once(s, args, expected, layout, attempt, watch, after_pause)
            break
        except Gap as gap:
            held_up = watch.longest >= LONGEST_GAP_SECONDS
            stalled += held_up
            print("%s, race %d: %s (the machine held a thread up for %.1f ms%s)" % (
                layout, attempt, gap, watch.longest * 1000, ": run again" if held_up else ""))
            if stalled > MACHINE_STALLED_RACES:
                raise TestFailure("%s: the machine held threads up in %d races; "
                                  "the sound could not be judged" % (layout, stalled))
            if attempt - stalled >= GAP_ATTEMPTS:
                raise
    for line in figures:
        print("%s %s" % (layout, line))


def pause_in_menu(s, server, path, expected, layout):
    """From the race on screen: into the trees, to the menu, until the game
    has paused its device there; then, recording into `path` from that
    silence on, "5" starts the race again."""
    s.key("2")
    s.wait_picture(e2e.menu_matches(expected.picture(e2e.SUMMER_NOON, "2@0.5")), 5,
                   "%s: the crash into the trees did not reach the menu" % layout)
    try:
        s.wait_for(lambda: server.corked() == [True], PAUSE_LIMIT_SECONDS * s.slow, "")
    except TestFailure:
        raise TestFailure("%s: the menu did not pause the device (streams corked: %s)" % (layout, server.corked()))
    server.record(path)
    s.key("5", "6")


def race_once(s, args, expected, layout, attempt, watch, after_pause=False):
    """One race on a fresh server, with `watch` looking on while it sounds;
    returns the recording's figures."""
    server = SoundServer(layout, s.slow)
    try:
        path = os.path.join(s.work, "%s.raw" % layout)
        if not after_pause:
            server.record(path)
        conf = os.path.join(s.work, "pulse.conf")
        with open(conf, "w") as f:
            f.write("[general]\ndrivers = pulse\n")
        env = dict(server.client_env(), ALSOFT_CONF=conf)
        watch.start()
        s.start(when=e2e.SUMMER_NOON, extra_env=env)
        s.key("6")  # the blue car stops in its lane, as in e2e.start_race
        race = expected.picture(e2e.SUMMER_NOON)
        s.wait_picture(e2e.race_matches(race), 10, "%s: no race" % layout)
        if after_pause:
            pause_in_menu(s, server, path, expected, layout)
        # The crash comes once RACE_SECONDS of hum are recorded, however late
        # the sound server started to hear it on a busy machine.
        s.wait_for(lambda: hum_recorded_seconds(path, server) >= RACE_SECONDS, (5 + RACE_SECONDS) * s.slow,
                   "%s: the hum was not recorded for %.1f s" % (layout, RACE_SECONDS), interval=0.1)
        s.key("2")
        if not after_pause:
            # The race again after a restart runs at a later time of day:
            # its menu is not this picture, and the beep below tells it came.
            s.wait_picture(e2e.menu_matches(expected.picture(e2e.SUMMER_NOON, "2@0.5")), 5,
                           "%s: the crash into the trees did not reach the menu" % layout)

        # The beep plays behind what is left of the hum; wait until it and
        # some silence after it are recorded (or give up and judge what is).
        deadline = time.monotonic() + 5 * s.slow
        while time.monotonic() < deadline:
            recording = Recording(path, server.channel_map, server.rate)
            if recording.carriers() and find_beep(recording.channels[recording.carriers()[0]], server.rate):
                break
            time.sleep(0.2)
        watch.stop()
        s.close_window()
        check(s.wait_exit(2) == 0, "%s: exit status after closing" % layout)
        check(s.stderr().strip() == "", "%s: standard error: %r" % (layout, s.stderr()))
        recording = Recording(path, server.channel_map, server.rate)
        try:
            figures = check_hearing(recording, layout, watch.longest)
        except TestFailure:
            keep = os.path.join(args.artifacts, "%s-%s-%d.raw" % (args.scenario, layout, attempt))
            shutil.copyfile(path, keep)
            print("%s: the recording (%d channels %s, s16le, %d Hz) is kept in %s" % (
                layout, len(recording.names), server.channel_map, server.rate, keep))
            raise
        return figures
    finally:
        watch.stop()
        server.close()


def scenario_for(layouts, after_pause=False):
    def scenario(s, args, font, expected):
        for layout in layouts:
            hear_race(s, args, expected, layout, after_pause)
    scenario.__doc__ = "The race's hum and crash beep through a PulseAudio null sink: %s%s." % (
        ", ".join(layouts), ", after the menu paused the device" if after_pause else "")
    return scenario


SCENARIOS = {
    "pulse_mono": scenario_for(["mono", "mono_48k"]),
    "pulse_stereo": scenario_for(["stereo", "stereo_48k"]),
    "pulse_surround": scenario_for(["quad", "5.1", "7.1"]),
    "pulse_61": scenario_for(["6.1"]),
    "pulse_resume": scenario_for(["stereo"], after_pause=True),
}


def main():
    if shutil.which("pulseaudio") is None:
        print("FAILED: no pulseaudio installed, nothing heard through a sound server "
              "(scripts/setup.sh test installs it)")
        return 1
    e2e.SCENARIOS.update(SCENARIOS)
    return e2e.main()


if __name__ == "__main__":
    sys.exit(main())

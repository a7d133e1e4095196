#!/usr/bin/python3
"""The libretro core in Debian's RetroArch, as a player meets it.

Each scenario starts its own X server with openbox (the desktop tests'
Session), runs `retroarch -L racer_libretro.so` with no content, in a D-Bus
session of its own (RetroArch 1.14 aborts without one) with GameMode off, and
a configuration of the test's own (a video driver that works in Xvfb, no sound
device, the keyboard as the RetroPad with RetroArch's default bindings:
arrows, X for A, Z for B, Enter for Start, P for RetroArch's own pause),
presses the keys with xdotool, reads the window back pixel by pixel, and
compares the pictures with the headless runtime's for the same date
(racer_expected, the clock set with libfaketime).

    retroarch_e2e.py --bin BUILD_DIR --font FONT_HEX SCENARIO
"""

import glob
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402
from e2e import HEIGHT, WIDTH, TestFailure, check  # noqa: E402

SUMMER_NOON = e2e.SUMMER_NOON
# A key is held this long: RetroArch reads the keyboard once a frame, and a
# player's tap lasts about this long; under the 0.5 s before a held key repeats.
TAP_SECONDS = 0.1
# How long the test watches the paused race stand still: past the half
# second after which the runtime would take a stopped sound device as gone.
PAUSE_WATCH_SECONDS = 1.5

# The most the red car moves between the paused picture and the first one
# after: the few passes a read-back can lag behind, at 2 pixels a pass.
MOST_PIXELS_AFTER_PAUSE = 10

# Fast-forward runs RetroArch at up to three times the normal speed (the
# configuration's fastforward_ratio, so the race cannot end meanwhile); even on
# a busy machine that is well over this many times the normal speed.
FAST_FORWARD_AT_LEAST = 1.5
# The game time after which the display rates' pictures are compared, and the
# most a run of that many frames may take on a loaded machine.
RATE_SECONDS = 5
MAX_FRAMES_TIMEOUT = 120
TRAVEL_SECONDS = 1.5

CONFIG = """
config_save_on_exit = "false"
video_driver = "gl"
video_scale = "1.0"
video_scale_integer = "true"
video_smooth = "false"
video_vsync = "false"
vrr_runloop_enable = "true"
video_font_enable = "false"
menu_enable_widgets = "false"
audio_driver = "null"
input_driver = "x"
input_joypad_driver = "null"
pause_nonactive = "false"
load_dummy_on_core_shutdown = "false"
savestate_auto_save = "false"
fastforward_ratio = "3.0"
gamemode_enable = "false"
savestate_thumbnail_enable = "false"
savestate_file_compression = "false"
video_gpu_screenshot = "false"
auto_screenshot_filename = "true"
"""
# RetroArch's rewind: a state kept every frame, for the scenario that rewinds.
REWIND = """
rewind_enable = "true"
rewind_granularity = "1"
rewind_buffer_size = "20"
"""
# The files RetroArch writes, in the test's own folders, and the core's .info
# file read from the build (it says what the core's states can do).
FOLDERS = """
savestate_directory = "{work}/states"
screenshot_directory = "{work}/shots"
global_core_options = "true"
core_options_path = "{work}/options.cfg"
libretro_info_path = "{bin}"
libretro_directory = "{bin}"
"""
# How long the test holds RetroArch's rewind key: a few seconds of the race.
REWIND_SECONDS = 3.0
# RetroArch's run-ahead: frames run ahead hidden, then the state loaded back,
# every frame; with one instance of the core or a second one beside it.
RUN_AHEAD = """
run_ahead_enabled = "true"
run_ahead_frames = "{frames}"
run_ahead_secondary_instance = "{second}"
run_ahead_hide_warnings = "false"
libretro_log_level = "0"
"""
# What the core logs once the frontend runs frames ahead unseen.
RUN_AHEAD_SEEN = "frames run ahead unseen"
# What RetroArch says when it cannot run ahead with a core (its log's
# "[Run-Ahead]" lines and the messages it shows).
RUN_AHEAD_REFUSALS = ("incompatible with run-ahead", "Run-Ahead has been disabled", "Failed to create second instance")


class RetroArch(e2e.Session):
    """The X server, and RetroArch with the core in it."""

    def configure(self, when, options=None, extra_config="", extra_env=None):
        """RetroArch's home of the test's own: its configuration (with
        `extra_config`), the core's `options`, and the folders for states and
        screenshots. Returns the configuration's path and the environment
        that runs RetroArch there with the clock at `when`."""
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        for folder in ("states", "shots"):
            os.makedirs(os.path.join(self.work, folder), exist_ok=True)
        config = os.path.join(home, "retroarch.cfg")
        with open(config, "w") as f:
            f.write(CONFIG + FOLDERS.format(work=self.work, bin=os.path.abspath(self.args.bin)) + extra_config)
        with open(os.path.join(self.work, "options.cfg"), "w") as f:
            f.writelines('%s = "%s"\n' % item for item in (options or {}).items())
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=home, FAKETIME="@" + when,
                   FAKETIME_DONT_FAKE_MONOTONIC="1", LD_PRELOAD=e2e.FAKETIME_LIBRARY, **(extra_env or {}))
        return config, env

    def start_core(self, when, core="racer_libretro.so", extra_env=None, options=None, extra_config=""):
        config, env = self.configure(when, options, extra_config, extra_env)
        self.stderr_path = os.path.join(self.work, "stderr.txt")
        self.started = time.monotonic()
        core = os.path.join(self.args.bin, core)
        self.game = subprocess.Popen(["dbus-run-session", "--", "retroarch", "--verbose", "--config", config, "-L",
                                      core], env=env, start_new_session=True,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(self.stderr_path, "wb"))
        self.window = self.wait_for(self.find_window, 30, "RetroArch opened no window")

    def stop_game(self):
        """RetroArch's own quit (Escape twice), and its exit awaited."""
        self.tap("Escape")
        self.tap("Escape")
        status = self.wait_exit(10)
        check(status == 0, "RetroArch's exit status %s after quitting" % status)

    def close(self):
        # RetroArch runs under dbus-run-session: the whole group goes.
        if self.game and self.game.poll() is None:
            os.killpg(self.game.pid, signal.SIGKILL)
            self.game.wait()
        super().close()

    def find_window(self):
        check(self.game.poll() is None, "RetroArch ended early: %s" % self.stderr()[-2000:])
        ids = self.run(["xdotool", "search", "--onlyvisible", "--class", "retroarch"]).split()
        return ids[0].decode() if ids else None

    def tap(self, *names):
        """Presses and releases each key as a player does, one after another."""
        for name in names:
            self.run(["xdotool", "keydown", name], check_status=True)
            time.sleep(TAP_SECONDS)
            self.run(["xdotool", "keyup", name], check_status=True)

    def grab(self, window=None):
        """The core's picture as RetroArch shows it: the window at a whole
        scale of 320 x 200, taken back to one pixel a picture pixel."""
        picture = super().grab(window)
        scale = picture.width // WIDTH
        check(scale >= 1 and picture.width == WIDTH * scale and picture.height == HEIGHT * scale,
              "RetroArch's window is %dx%d, not a whole scale of the picture" % (picture.width, picture.height))
        if scale == 1:
            return picture
        rgb = bytearray()
        for y in range(HEIGHT):
            row = picture.row(y * scale)
            for x in range(WIDTH):
                rgb += bytes(row[x * scale])
        return e2e.Picture(WIDTH, HEIGHT, bytes(rgb))


def red_travel(s):
    """The red car's travel to the left in pixels a second, over
    TRAVEL_SECONDS of read-backs (a lap's jump back to the right adds nothing)."""
    began, last, pixels = time.monotonic(), e2e.red_car_x(s.grab()), 0
    while time.monotonic() - began < TRAVEL_SECONDS:
        x = e2e.red_car_x(s.grab())
        if x is not None and last is not None and x <= last:
            pixels += last - x
        last = x if x is not None else last
    return pixels / (time.monotonic() - began)


def start_race(s, expected, options=None, extra_config=""):
    """Starts the core with no content and, once the race is on screen, stops
    the blue car with Right ("6"): it starts in the lane of the standing car."""
    s.start_core(SUMMER_NOON, options=options, extra_config=extra_config)
    race = expected.picture(SUMMER_NOON)
    s.wait_picture(e2e.race_matches(race), 30, "the race in RetroArch never matched the headless picture")
    s.tap("Right")
    s.wait_steady(e2e.blue_car_x, 5, "Right did not stop the blue car")
    return race


def scenario_race_to_end(s, args, font, expected):
    """No content: the race as drawn headless, Down into the trees, the menu,
    RetroArch's reset to the race again and Down again, Right and A (X) for
    No, the end prompt, A, and RetroArch's exit status 0."""
    race = start_race(s, expected)
    picture = s.grab()
    check(font.read_row(picture, 15, 14) == "Red car: 1 / 3", "standings row 15 reads %r" % font.read_row(picture, 15))
    first = s.grab()
    s.wait_picture(lambda p: p.data != first.data and e2e.road_is_drawn(p), 5, "the race does not move")

    s.tap("Down")
    menu = expected.picture(SUMMER_NOON, "2@0.5")
    picture = s.wait_picture(e2e.menu_matches(menu), 5, "Down did not crash into the trees")
    check(font.read_row(picture, 1, 15) == "You hit a tree!", "row 1 reads %r" % font.read_row(picture, 1))

    # RetroArch's Reset (H) starts the program again from its beginning.
    s.tap("h")
    s.wait_picture(e2e.race_matches(race), 10, "RetroArch's reset did not start the race again")
    s.tap("Down")
    s.wait_picture(e2e.menu_matches(menu), 5, "Down after the reset did not crash into the trees")
    s.tap("Right", "x")
    ended = expected.picture(SUMMER_NOON, "2@0.5", "6@1", "5@1.1")
    picture = s.wait_picture(e2e.menu_matches(ended), 5, "Right, A did not show the end prompt")
    check(font.read_row(picture, 25, 25) == "Press any key to continue", "row 25 reads %r" % font.read_row(picture, 25))
    time.sleep(e2e.QUIET_SECONDS)
    check(s.game.poll() is None, "RetroArch ended before a key answered the prompt")
    s.tap("x")
    status = s.wait_exit(10)
    check(status == 0, "RetroArch's exit status %s after the end prompt" % status)


def scenario_pause(s, args, font, expected):
    """RetroArch's pause (P) holds the game's time: the race stands still for
    longer than any stall rule waits, and goes on where it was after P again;
    its fast-forward (Space) runs the race faster; Start (Enter) is the game's
    own Pause, ended by a pad button."""
    start_race(s, expected)
    s.tap("p")
    paused = s.wait_steady(lambda p: p.data, 5, "the race did not stand still under RetroArch's pause")
    time.sleep(PAUSE_WATCH_SECONDS)
    check(s.grab().data == paused.data, "the race went on while RetroArch was paused")
    s.tap("p")
    going = s.wait_picture(lambda p: p.data != paused.data and e2e.road_is_drawn(p), 5,
                           "the race did not go on after the pause")
    # The game's time stood still: the red car goes on from where it stood,
    # a pass or two on (at most 2 pixels a pass), not the thirty passes of
    # the time RetroArch was paused.
    before, after = e2e.red_car_x(paused), e2e.red_car_x(going)
    check(before is not None and after is not None and 0 <= before - after <= MOST_PIXELS_AFTER_PAUSE,
          "the red car went from x %s to %s across RetroArch's pause" % (before, after))

    # Fast-forward (Space, RetroArch's toggle) runs the game's time faster:
    # the red car travels further a second than at normal speed.
    normal = red_travel(s)
    s.tap("space")
    fast = red_travel(s)
    s.tap("space")
    check(fast > FAST_FORWARD_AT_LEAST * normal,
          "fast-forward moved the red car %.0f pixels a second, at normal speed %.0f" % (fast, normal))

    s.tap("Return")
    held = s.wait_steady(lambda p: p.data, 5, "the race did not stand still after Start")
    time.sleep(e2e.QUIET_SECONDS)
    check(s.grab().data == held.data, "the race went on while the game was paused")
    s.tap("z")  # B: no key of the game's, it only ends the pause
    s.wait_picture(lambda p: p.data != held.data and e2e.road_is_drawn(p), 5, "B did not end the game's pause")
    check(s.game.poll() is None, "RetroArch ended during the pauses")
    s.tap("Escape")  # RetroArch's own quit, mid-race: the core's thread stops cleanly
    s.tap("Escape")
    status = s.wait_exit(10)
    check(status == 0, "RetroArch's exit status %s after quitting mid-race" % status)


def scenario_states(s, args, font, expected):
    """RetroArch's save state (F2) in the race, Down into the trees and the
    menu, its load state (F4): the race again with the cars where they were.
    Then into the trees again, and RetroArch's rewind (R held) takes the game
    back to the race."""
    race = start_race(s, expected, extra_config=REWIND)
    s.tap("F2")
    saved = s.grab()
    s.wait_for(lambda: glob.glob(os.path.join(s.work, "states", "*")), 10, "F2 wrote no state")
    s.tap("Down")
    menu = expected.picture(SUMMER_NOON, "2@0.5")
    s.wait_picture(e2e.menu_matches(menu), 5, "Down did not crash into the trees")
    s.tap("F4")
    loaded = s.wait_picture(e2e.race_matches(race), 5, "F4 did not bring the race back")
    check(e2e.blue_car_x(loaded) == e2e.blue_car_x(saved),
          "the blue car stood at x %s when saved, at %s when loaded" % (e2e.blue_car_x(saved), e2e.blue_car_x(loaded)))
    # The read-back after F2 may come a few passes before or after the frame
    # that saved: the red car within those few passes either way.
    before, after = e2e.red_car_x(saved), e2e.red_car_x(loaded)
    check(before is not None and after is not None and abs(before - after) <= MOST_PIXELS_AFTER_PAUSE,
          "the red car stood at x %s when saved, at %s when loaded" % (before, after))

    s.tap("Down")
    s.wait_picture(e2e.menu_matches(menu), 5, "Down after the load did not crash into the trees")
    s.run(["xdotool", "keydown", "r"], check_status=True)
    try:
        s.wait_picture(e2e.race_matches(race), REWIND_SECONDS + 5, "rewinding did not bring the race back")
    finally:
        s.run(["xdotool", "keyup", "r"], check_status=True)
    check(s.game.poll() is None, "RetroArch ended while loading or rewinding: %s" % s.stderr()[-2000:])


def run_ahead(s, expected, frames, second):
    """RetroArch running `frames` frames ahead (with a `second` instance of
    the core or not): the race as drawn headless, Down into the trees and
    the menu as drawn headless, the core told of frames run ahead unseen, and
    nothing in RetroArch's log about run-ahead being unavailable or
    disabled."""
    start_race(s, expected, extra_config=RUN_AHEAD.format(frames=frames, second="true" if second else "false"))
    s.tap("Down")
    menu = expected.picture(SUMMER_NOON, "2@0.5")
    s.wait_picture(e2e.menu_matches(menu), 5, "Down did not crash into the trees")
    log = s.stderr()
    refused = [line for line in log.splitlines() if any(r in line for r in RUN_AHEAD_REFUSALS)]
    check(not refused, "RetroArch would not run ahead: %s" % refused[:3])
    check(RUN_AHEAD_SEEN in log, "RetroArch ran no frame ahead unseen")
    # RetroArch's quit is the race_to_end and pause scenarios' to check; a
    # busy machine's run-ahead frames can make it slower than their bound.
    check(s.game.poll() is None, "RetroArch ended while running ahead: %s" % log[-2000:])


def scenario_run_ahead(s, args, font, expected):
    run_ahead(s, expected, 2, second=False)


def scenario_run_ahead_second_instance(s, args, font, expected):
    run_ahead(s, expected, 1, second=True)


def picture_after_frames(s, frames, options):
    """RetroArch's own picture of the core after exactly `frames` frames
    (--max-frames with its screenshot at the end), no key pressed."""
    config, env = s.configure(SUMMER_NOON, options)
    shot = os.path.join(s.work, "after-%d.png" % frames)
    result = subprocess.run(["dbus-run-session", "--", "retroarch", "--config", config,
                             "--max-frames=%d" % frames, "--max-frames-ss", "--max-frames-ss-path=" + shot,
                             "-L", os.path.join(s.args.bin, "racer_libretro.so")],
                            env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=MAX_FRAMES_TIMEOUT)
    check(result.returncode == 0 and os.path.exists(shot),
          "RetroArch's %d frames ended with status %d and no picture: %s"
          % (frames, result.returncode, result.stderr.decode(errors="replace")[-2000:]))
    ppm = shot + ".ppm"
    s.run(["convert", shot, ppm], check_status=True)
    with open(ppm, "rb") as f:
        return e2e.Picture.from_ppm(f.read())


def scenario_refresh_50(s, args, font, expected):
    """The display rate option at 50: RetroArch runs the core at the rate it
    declares, and after 250 frames at 50 Hz the game shows what it shows
    after 300 frames at 60 Hz: the same five seconds of game time, the race's
    20 passes a second kept (at five sixths of the speed, or with a frame's
    moments rounded, the cars would stand elsewhere)."""
    # The scenery clock fixed: each RetroArch reads the start time once at
    # load, and a start that took past a second of the system's clock would
    # seed another race.
    fixed = {"racer_scenery_clock": "summer_day"}
    at_60 = picture_after_frames(s, RATE_SECONDS * 60, dict(fixed, racer_refresh_rate="60"))
    at_50 = picture_after_frames(s, RATE_SECONDS * 50, dict(fixed, racer_refresh_rate="50"))
    check((at_50.width, at_50.height) == (WIDTH, HEIGHT), "the picture at 50 Hz is %dx%d" % (at_50.width, at_50.height))
    check(at_50.data == at_60.data, "after %d s of game time the picture at 50 Hz differs from 60 Hz's: %s"
          % (RATE_SECONDS, e2e.describe_differences(at_50, at_60)))
    earlier = picture_after_frames(s, (RATE_SECONDS - 1) * 50, dict(fixed, racer_refresh_rate="50"))
    check(earlier.data != at_50.data, "the race did not move in the last second: the pictures tell nothing")


def scenario_screenshot(s, args, font, expected):
    """RetroArch's screenshot key (F8) writes the game's own picture."""
    race = start_race(s, expected)
    s.tap("F8")
    shots = s.wait_for(lambda: glob.glob(os.path.join(s.work, "shots", "*.png")), 10, "F8 wrote no screenshot")
    ppm = os.path.join(s.work, "shot.ppm")

    def converted():
        # RetroArch may still be writing the file: it is whole once it reads.
        return subprocess.run(["convert", shots[0], ppm], capture_output=True).returncode == 0

    s.wait_for(converted, 10, "the screenshot never became a whole picture")
    with open(ppm, "rb") as f:
        shot = e2e.Picture.from_ppm(f.read())
    check((shot.width, shot.height) == (WIDTH, HEIGHT), "the screenshot is %dx%d" % (shot.width, shot.height))
    check(e2e.race_matches(race)(shot), "the screenshot is not the race: %s"
          % e2e.describe_differences(shot, race, skip_rows=[e2e.ROAD_ROWS, e2e.STATUS_ROWS]))


SCENARIOS = {
    "race_to_end": scenario_race_to_end,
    "pause": scenario_pause,
    "states": scenario_states,
    "refresh_50": scenario_refresh_50,
    "screenshot": scenario_screenshot,
    "run_ahead": scenario_run_ahead,
    "run_ahead_second_instance": scenario_run_ahead_second_instance,
}


def main():
    return e2e.run_scenario(SCENARIOS, RetroArch, "the build directory holding racer_libretro.so and racer_expected",
                            lambda session: "RetroArch's standard error (end):\n%s" % session.stderr()[-3000:])


if __name__ == "__main__":
    sys.exit(main())

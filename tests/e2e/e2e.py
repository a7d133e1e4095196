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

import os
import subprocess
import sys
import time

# The tools, as library modules; their names stay importable from here for
# the scripts that import e2e (tests/libretro, tests/package, bench).
from checks import *  # noqa: F401,F403
from pictures import *  # noqa: F401,F403
from window_reader import *  # noqa: F401,F403
from x_session import *  # noqa: F401,F403
from scenario_runner import run_scenario  # noqa: F401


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
LIGHT_GREEN = (85, 255, 85)    # the green car over the road
CAR_WIDTH = 10
MINIMISED_SECONDS = 2          # long enough for a running race to hum some 40 passes
# The race hums without a break while it runs (each pass queues its tone
# before the last has played); this much silence in a row is a race held
# still, the sound queued before the pause played out.
PAUSED_SILENT_BLOCKS = 30


def upper_lane_x(picture, colour):
    xs = [x for y in range(*UPPER_LANE_ROWS) for x in range(WIDTH) if picture.pixel(x, y) == colour]
    return min(xs) if xs else None


def red_car_x(picture):
    return upper_lane_x(picture, LIGHT_RED)


def red_car_apart(picture):
    """The red car's place when the green car, in the same lane, is at least
    a car's width away: at the same place their colours mix and neither car
    shows as its own."""
    red, green = red_car_x(picture), upper_lane_x(picture, LIGHT_GREEN)
    return red is not None and green is not None and abs(red - green) >= CAR_WIDTH


def scenario_minimise(s, args, font, expected):
    """A minimised window pauses the race: its hum falls silent and stays so
    while the window is away, and the cars stand where they were after it is
    back, until a key, which only resumes."""
    start_race(s, SUMMER_NOON)
    sound = beep_counter(s)
    s.wait_picture(race_matches(expected.picture(SUMMER_NOON)), 10, "no race")
    blue_x = blue_car_x(s.wait_steady(blue_car_x, 5, "the blue car did not stop in the lower lane"))
    s.wait_for(lambda: sound.poll() == 0 and sound.sounding_blocks > 0, 5 * s.slow, "the race does not hum")
    # The red car apart from the green one, so that it shows where it
    # stands when the window comes back a few passes later.
    red_before = red_car_x(s.wait_picture(red_car_apart, 30 * s.slow, "the red car never drew apart from the green"))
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


def main():
    return run_scenario(SCENARIOS, Session, "the build directory holding racer, racer_probe, racer_expected",
                        lambda session: "program's standard error:\n%s" % session.stderr())


if __name__ == "__main__":
    sys.exit(main())

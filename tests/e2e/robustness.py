#!/usr/bin/python3
"""Robustness of the real game in Xvfb, on top of e2e.py's sessions:

- restarts: the program started again hundreds of times (each race steered
  into the trees at once, "5" in the menu) with a flat resident size;
- random_close: the window closed at random moments of start-up, race,
  crash beep, menu and end prompt, the program ending with status 0 every
  time;
- key_flood: a thousand key presses in a second in the race and in the menu,
  after which the race still ends, the menu still answers and the final key
  still ends the program with status 0.

    robustness.py --bin BUILD_DIR --font FONT_HEX [--sanitize NAME] SCENARIO
"""

import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e  # noqa: E402
from e2e import TestFailure, check  # noqa: E402
from driving import BeepCounter, KeyFlood, drive_restarts, resident_kib  # noqa: E402

# ---- Restarts ---------------------------------------------------------------------

# Restarts in one run. The headless tests restart the game 10,000 times at a
# flat stack and heap; these few show the real program's window, sound and
# threads come back as they were. Run in the build for play only
# (e2e/CMakeLists.txt): a sanitizer's allocator grows the resident size with
# the time run, not with the restarts.
RESTARTS = 40
EARLY_RESTART = 10            # the resident size is read after this restart and after the last
RESIDENT_GROWTH_KIB = 1024    # how much it may grow between the two readings

PROMPT = e2e.PROMPT


def menu_shown(font):
    return lambda p: font.read_row(p, 2, 10) == "Race again"


def prompt_shown(font):
    return lambda p: font.read_row(p, 25, len(PROMPT)) == PROMPT


# The menu's cursor, a blue car at Yes or No (e2e.MENU_CURSORS).
CURSOR_AT = {"Yes": e2e.MENU_CURSORS[0], "No": e2e.MENU_CURSORS[1]}
CURSOR_SAMPLE_SECONDS = 0.02


def cursor_place(picture):
    """"Yes" or "No", where the menu's cursor car is; None while it is wiped."""
    for place, rect in CURSOR_AT.items():
        if picture.region_colours(*rect) & {e2e.BLUE, e2e.LIGHT_BLUE}:
            return place
    return None


def wait_menu_keys_taken(s):
    """Waits until the menu has taken every key waiting for it: its cursor
    has stayed put for a while (the floods move it every few keys)."""
    def settled():
        place, since = None, time.monotonic()
        while time.monotonic() - since < e2e.QUIET_SECONDS * s.slow:
            now = cursor_place(s.grab())
            if now is not None and now != place:
                place, since = now, time.monotonic()
            time.sleep(CURSOR_SAMPLE_SECONDS)
        return place
    return s.wait_for(settled, 10 * s.slow, "the menu's cursor never settled")


def end_from_menu(s, keys, font):
    """In the menu: "6" (No) and "5" show the end prompt, a further key ends
    the program with status 0. After a flood the keys still waiting are
    taken first, so these find room in the keyboard buffer."""
    wait_menu_keys_taken(s)
    keys.press(["6"])
    s.wait_picture(lambda p: cursor_place(p) == "No", 5, "'6' in the menu did not put the cursor at No")
    keys.press(["5"])
    s.wait_picture(prompt_shown(font), 5, "'6', '5' in the menu did not show the end prompt")
    keys.press(["x"])
    status = s.wait_exit(3)
    check(status == 0, "exit status %s after the end prompt; stderr: %s" % (status, s.stderr()))


def scenario_restarts(s, args, font, expected):
    """Restart after restart the program comes back as at its first start:
    the resident size after the last restart is within a small margin of
    the size after an early one, and the game still ends as it should."""
    total = RESTARTS
    s.start()
    keys = KeyFlood(s.display)
    try:
        beeps = BeepCounter(s.wave)
        keys.press(["2"])  # the first race: into the trees at once
        s.wait_for(lambda: beeps.poll() >= 1, 10 * s.slow, "the first crash beep was never heard")
        resident = {}

        def note(n):
            if n in (EARLY_RESTART, total):
                resident[n] = resident_kib(s.game.pid)

        began = time.monotonic()
        drive_restarts(s, keys, beeps, total, note)
        took = time.monotonic() - began
        growth = resident[total] - resident[EARLY_RESTART]
        print("%d restarts in %.1f s; resident %d KiB after restart %d, %d KiB after restart %d (%+d KiB)"
              % (total, took, resident[EARLY_RESTART], EARLY_RESTART, resident[total], total, growth))
        check(growth <= RESIDENT_GROWTH_KIB,
              "the resident size grew by %d KiB from restart %d to %d" % (growth, EARLY_RESTART, total))
        s.wait_picture(menu_shown(font), 5, "no menu after the last crash")
        end_from_menu(s, keys, font)
    finally:
        keys.close()


# ---- Closing at random moments ------------------------------------------------------------------

CLOSE_SEED = 1215             # fixed, so a failure can be run again as it was
CLOSES_PER_PHASE = 6
CLOSE_PHASES = ["start-up", "race", "crash beep", "menu", "end prompt"]
# The start-up's picture is painted within a few tens of milliseconds of the
# window's appearing; a close meant for it comes within this time.
START_UP_SECONDS = 0.03
# Where a close meant for each phase may land, as e2e.game_phase reads it
# from the window the moment before, for the phases a close can be aimed at
# whatever the machine's load: the start-up is over too soon for that on a
# fast machine, and the crash beep is heard in the sound file late in its
# quarter-second pause, so a close meant for it may land in the menu after
# (or the menu's first picture half drawn, which reads as the start-up: the
# window copies the screen when it gets to it, on a busy machine late).
# Where those closes landed is only reported.
LANDING_PHASES = {"race": ["race"], "crash beep": e2e.AFTER_THE_CRASH, "menu": ["menu"],
                  "end prompt": ["end prompt"]}
# Phases at least one close must have landed in.
AIMED_PHASES = ["race", "menu", "end prompt"]


def scenario_random_close(s, args, font, expected):
    """Thirty closes of the window, six in each phase of the game in a
    shuffled order, each at a random moment of its phase: every time the
    program ends with status 0, its sound device closed. Where each close
    landed is read from the window the moment before it; a close that landed
    outside its phase, or a phase it can be aimed at that no close landed
    in, fails the test, since then the scenario did not test what it claims."""
    rng = random.Random(CLOSE_SEED)
    plan = [phase for phase in CLOSE_PHASES for _ in range(CLOSES_PER_PHASE)]
    rng.shuffle(plan)
    landings = {}
    for run, phase in enumerate(plan, 1):
        s.start()
        beeps = e2e.beep_counter(s)
        if phase == "start-up":
            # The window has just appeared: the game is painting its first
            # picture or running its first passes.
            time.sleep(rng.uniform(0.0, START_UP_SECONDS))
        elif phase == "race":
            s.key("6")  # stopped, the blue car cannot hit the standing car by chance
            s.wait_picture(e2e.road_is_drawn, 10, "run %d: no race" % run)
            time.sleep(rng.uniform(0.0, 1.0))
        elif phase == "crash beep":
            # "2" into the trees: the crash beeps, pauses a quarter second,
            # then shows the menu; the close comes once the beep is heard.
            s.key("2")
            s.wait_for(lambda: beeps.poll() > 0, 10 * s.slow, "run %d: no crash beep" % run,
                       interval=e2e.BEEP_POLL_SECONDS)
            time.sleep(rng.uniform(0.0, 0.05))
        else:
            s.key("2")
            s.wait_picture(menu_shown(font), 5, "run %d: no menu" % run)
            if phase == "end prompt":
                s.key("6", "5")
                s.wait_picture(prompt_shown(font), 5, "run %d: no end prompt" % run)
            time.sleep(rng.uniform(0.0, 0.3))
        landed = e2e.close_in_phase(s, font, beeps, "in the %s (run %d)" % (phase, run))
        landings[landed] = landings.get(landed, 0) + 1
        check(landed in LANDING_PHASES.get(phase, [landed]),
              "run %d: a close meant for the %s landed in the %s" % (run, phase, landed))
    print("closes landed: %s" % ", ".join("%s %d" % (p, n) for p, n in sorted(landings.items())))
    for phase in AIMED_PHASES:
        check(landings.get(phase, 0) > 0, "no close landed in the %s" % phase)


# ---- Floods of key presses ----------------------------------------------------------------------

FLOOD_PRESSES = 1000
FLOOD_SECONDS = 1.0
# Keys that leave the stopped blue car where it is: "6" (stop), letters, the
# arrows, the keypad's 5 without NumLock (no text at all).
RACE_FLOOD_KEYS = ["6", "x", "Left", "Right", "Up", "Down", "KP_Begin", "space"]
# Keys that move the menu's cursor or mean nothing there; never "5".
MENU_FLOOD_KEYS = ["4", "6", "x", "Left", "Right", "Up", "Down", "KP_Begin", "space"]


def flood(keys, names, where):
    presses = [names[i % len(names)] for i in range(FLOOD_PRESSES)]
    took = keys.press(presses, FLOOD_SECONDS)
    print("%d key presses %s in %.2f s" % (FLOOD_PRESSES, where, took))


def scenario_key_flood(s, args, font, expected):
    """A thousand presses in a second during the race, then in the menu: the
    surplus is dropped at the full keyboard buffer and the game goes on."""
    s.start()
    keys = KeyFlood(s.display)
    try:
        keys.press(["6"])
        s.wait_picture(e2e.road_is_drawn, 10, "no race")
        flood(keys, RACE_FLOOD_KEYS, "in the race")
        check(s.game.poll() is None, "the program ended in the flood: %s" % s.stderr())
        before = s.grab()
        s.wait_picture(lambda p: p.data != before.data and e2e.road_is_drawn(p), 5,
                       "the race stopped moving after the flood")

        # The race still ends: "2" into the trees, sent again until a press
        # finds room behind what the flood left in the buffer.
        for _ in range(10):
            keys.press(["2"])
            try:
                picture = s.wait_picture(menu_shown(font), 1, "")
                break
            except TestFailure:
                continue
        else:
            raise TestFailure("the race did not end with '2' after the flood")
        check(font.read_row(picture, 1, 15) == "You hit a tree!",
              "row 1 reads %r after the crash" % font.read_row(picture, 1))

        flood(keys, MENU_FLOOD_KEYS, "in the menu")
        check(s.game.poll() is None, "the program ended in the flood: %s" % s.stderr())
        # The menu takes a key per pass, hundreds a second: what the flood
        # left in the buffer is soon gone, and the menu is still there.
        s.wait_picture(menu_shown(font), 5, "the menu is gone after the flood")
        end_from_menu(s, keys, font)
    finally:
        keys.close()


SCENARIOS = {
    "restarts": scenario_restarts,
    "random_close": scenario_random_close,
    "key_flood": scenario_key_flood,
}


def main():
    # e2e.main parses the arguments, opens the session and reports; it runs
    # the scenarios it knows, these among them.
    e2e.SCENARIOS.update(SCENARIOS)
    return e2e.main()


if __name__ == "__main__":
    sys.exit(main())

"""The real window on a keyboard that is not a US one: the X server set to a
French (AZERTY) layout with setxkbmap, keys pressed by their place (X key
codes through XTest, as the keyboard sends them), or switched to it while
the game runs. The main row's digit keys
give their digit with and without Shift, though the layout gives "&", "é",
"\"" ... unshifted; other keys keep the layout's characters; the keypad keeps
its NumLock rule; and the race steers by the main row.

On top of e2e.py's session: run as e2e.py is, with one of the scenarios here.
"""

import ctypes
import ctypes.util
import re
import sys

import e2e
from e2e import (SUMMER_NOON, Session, check, menu_matches, probe_rows, race_matches,
                 wait_probe)


class KeysByPlace:
    """Presses keys by their XKB names (AE02 is the main row's "2" key on every
    layout) through XTest, with Shift where asked, to the focused window."""

    def __init__(self, s):
        keymap = s.run(["xkbcomp", "-xkb", s.display, "-"], check_status=True).decode()
        # The keycodes section: "<AE02> = 11;".
        self.codes = {name: int(code) for name, code in re.findall(r"<(\w+)>\s*=\s*(\d+);", keymap)}
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(s.display.encode())
        check(self.display, "cannot open the X display %s for key presses" % s.display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def code(self, name):
        check(name in self.codes, "the X server names no key %s" % name)
        return self.codes[name]

    def press(self, name, shift=False):
        """One press and release of the key named `name`, Shift held around it
        when `shift`."""
        down = [self.code("LFSH")] if shift else []
        for code in down + [self.code(name)]:
            self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(down + [self.code(name)]):
            self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)


def french_session(args):
    """A session whose X server has the French layout."""
    s = Session(args)
    try:
        s.run(["setxkbmap", "fr"], check_status=True)
        query = s.run(["setxkbmap", "-query"]).decode()
        check(re.search(r"^layout:\s+fr$", query, re.M), "setxkbmap did not set the French layout: %s" % query)
    except BaseException:
        s.close()
        raise
    return s


def scenario_azerty_keys(s, args, font, expected):
    """Key texts through the real window on the French layout, read by the
    probe: the main row gives digits by place, Shift or not; letters, the
    row's other keys and the keypad keep their own texts."""
    keys = KeysByPlace(s)
    try:
        s.start(program="racer_probe", arguments=["--start-mode"])
        keys.press("SPCE")
        s.wait_picture(lambda p: font.read_row(p, 1, 5) == "probe", 10, "the probe did not start")
        # (key name, with Shift, the probe's last codes); the French layout's
        # own text of each key in the comment.
        table = [
            ("AE01", False, "49"),   # "&"
            ("AE02", False, "50"),   # "é"
            ("AE03", False, "51"),   # '"'
            ("AE04", False, "52"),   # "'"
            ("AE05", False, "53"),   # "("
            ("AE06", False, "54"),   # "-"
            ("AE07", False, "55"),   # "è"
            ("AE08", False, "56"),   # "_"
            ("AE09", False, "57"),   # "ç"
            ("AE10", False, "48"),   # "à"
            ("AE02", True, "50"),    # "2"
            ("AE08", True, "56"),    # "8"
            ("AE11", False, "41"),   # ")": beside the digits, its own character
            ("AD01", False, "97"),   # "a" where a US keyboard has "q"
            ("AD01", True, "65"),    # "A"
            ("AC10", False, "109"),  # "m" where a US keyboard has ";"
            ("KP2", False, "0 80"),  # the keypad without NumLock: the down arrow's text
            ("KP8", False, "0 72"),
            ("NMLK", False, None),   # NumLock on: the keypad's digits
            ("KP2", False, "50"),
            ("KP6", False, "54"),
            ("NMLK", False, None),
            ("KP4", False, "0 75"),
        ]
        count = 0
        for name, shift, last in table:
            keys.press(name, shift)
            if last is None:
                continue
            count += 1
            wait_probe(s, font, count, last, "after %s%s" % ("Shift+" if shift else "", name))
        # A held main-row key repeats as its digit.
        code = keys.code("AE03")
        keys.xtest.XTestFakeKeyEvent(keys.display, code, 1, 0)
        keys.x11.XSync(keys.display, 0)
        s.wait_picture(lambda p: probe_rows(font, p)[1] == "last 51", 5, "the held AE03 key never arrived")
        keys.xtest.XTestFakeKeyEvent(keys.display, code, 0, 0)
        keys.x11.XSync(keys.display, 0)
        keys.press("AD01")
        s.wait_picture(lambda p: probe_rows(font, p)[1] == "last 97", 5, "a letter after the held key did not arrive")
    finally:
        keys.close()
    s.close_window()
    status = s.wait_exit(2)
    check(status == 0, "exit status %s after closing the window" % status)


def scenario_azerty_race(s, args, font, expected):
    """On the French layout the race steers by the main row: its "6" key
    (the layout's "-") stops the blue car, its "2" key ("é") takes it into
    the trees and the menu, its "6" and "5" keys there end the game."""
    keys = KeysByPlace(s)
    try:
        s.start(when=SUMMER_NOON)
        keys.press("AE06")
        s.wait_picture(race_matches(expected.picture(SUMMER_NOON)), 10, "the race never matched the headless picture")
        keys.press("AE02")
        s.wait_picture(menu_matches(expected.picture(SUMMER_NOON, "2@0.5")), 5,
                       "the main row's 2 key on the French layout did not steer into the trees")
        keys.press("AE06")
        keys.press("AE05", shift=True)
        ended = expected.picture(SUMMER_NOON, "2@0.5", "6@1", "5@1.1")
        s.wait_picture(menu_matches(ended), 5, "the main row's 6 and 5 keys did not end the game")
        keys.press("AD01")
    finally:
        keys.close()
    status = s.wait_exit(3)
    check(status == 0, "exit status %s after the end prompt; stderr: %s" % (status, s.stderr()))


def scenario_layout_switch(s, args, font, expected):
    """The layout changed while the game runs (a player's switch from US to
    French): the main row gives its digits by place on both."""
    keys = KeysByPlace(s)
    try:
        s.run(["setxkbmap", "us"], check_status=True)
        s.start(program="racer_probe", arguments=["--start-mode"])
        keys.press("SPCE")
        s.wait_picture(lambda p: font.read_row(p, 1, 5) == "probe", 10, "the probe did not start")
        # AD02: "w" on the US layout, "z" on the French one ("q" would end the probe).
        table = [("us", "AE01", "49"), ("us", "AD02", "119"), ("fr", "AE02", "50"), ("fr", "AD02", "122"),
                 ("us", "AE03", "51"), ("us", "AD02", "119")]
        for count, (layout, name, last) in enumerate(table, start=1):
            s.run(["setxkbmap", layout], check_status=True)
            keys.press(name)
            wait_probe(s, font, count, last, "after %s on the %s layout" % (name, layout))
    finally:
        keys.close()
    s.close_window()
    status = s.wait_exit(2)
    check(status == 0, "exit status %s after closing the window" % status)


SCENARIOS = {
    "azerty_keys": scenario_azerty_keys,
    "azerty_race": scenario_azerty_race,
    "layout_switch": scenario_layout_switch,
}


def main():
    return e2e.run_scenario(SCENARIOS, french_session, "the build directory holding racer, racer_probe, racer_expected",
                            lambda session: "program's standard error:\n%s" % session.stderr())


if __name__ == "__main__":
    sys.exit(main())

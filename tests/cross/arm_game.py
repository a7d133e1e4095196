#!/usr/bin/python3
"""An ARM game in a real window: the racer built for arm64 (aarch64) or armhf
(32-bit ARM) runs under qemu-user in Xvfb with Debian's Mesa and OpenAL Soft
of its architecture, at a date set with that architecture's libfaketime, and
plays the desktop scenario's start: the race on screen exactly as the headless
runtime draws it for that date, "2" into the trees and the menu as drawn
headless, then the window closed through the window manager and the program
ending with status 0.

The scenario machinery is the desktop tests' (tests/e2e/e2e.py): the window
is read back pixel by pixel and the pictures come from this machine's own
racer_expected. The program is started through a small launcher in a scratch
folder, named racer as the machinery expects, which hands the game its
architecture's builds of the libraries the machinery preloads.

    arm_game.py --arch arm64|armhf --bin SCRATCH --font FONT_HEX --game RACER --expected RACER_EXPECTED
"""

import argparse
import os
import shlex
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402

# How much longer than natively each wait of the machinery may take: the game,
# its GL driver and llvmpipe's generated code all run emulated.
QEMU_SLOWDOWN = 8
HOST_LIBRARIES = "/usr/lib/x86_64-linux-gnu/"
# Each architecture's qemu-user and the folder of its multiarch libraries.
ARCHITECTURES = {
    "arm64": ("qemu-aarch64", "/usr/lib/aarch64-linux-gnu/"),
    "armhf": ("qemu-arm", "/usr/lib/arm-linux-gnueabihf/"),
}


def write_launcher(folder, arch, game, expected):
    """`folder`/racer starts `game` under the qemu-user of `arch`, each
    preloaded library (libfaketime) swapped for that architecture's build;
    `folder`/racer_expected is this machine's.

    The launcher's own shell runs under this machine's libfaketime, which
    hands its children its shared clock (a semaphore and shared memory, named
    in FAKETIME_SHARED); the game is given none and keeps a clock of its own
    from FAKETIME: armhf's libfaketime waits for ever on a semaphore of a
    64-bit process."""
    qemu, guest_libraries = ARCHITECTURES[arch]
    launcher = os.path.join(folder, "racer")
    with open(launcher, "w") as f:
        f.write("#!/bin/sh\n"
                "preload=$(printf '%%s' \"${LD_PRELOAD:-}\" | sed 's|%s|%s|g')\n"
                "exec env -u LD_PRELOAD -u FAKETIME_SHARED %s ${preload:+-E LD_PRELOAD=\"$preload\"} %s \"$@\"\n"
                % (HOST_LIBRARIES, guest_libraries, qemu, shlex.quote(os.path.abspath(game))))
    os.chmod(launcher, 0o755)
    link = os.path.join(folder, "racer_expected")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.abspath(expected), link)


class QemuSession(e2e.Session):
    def __init__(self, args):
        super().__init__(args)
        self.slow = QEMU_SLOWDOWN


def scenario_race_into_the_trees(s, args, font, expected):
    """The race exact for a summer noon, "2" into the trees, the menu, and a
    close through the window manager ending the program with status 0."""
    e2e.start_race(s, e2e.SUMMER_NOON)
    race = expected.picture(e2e.SUMMER_NOON)
    s.wait_picture(e2e.race_matches(race), 10, "the ARM race never matched the headless picture")
    first = s.grab()
    s.wait_picture(lambda p: p.data != first.data and e2e.road_is_drawn(p), 5, "the ARM race does not move")
    s.key("2")
    menu = expected.picture(e2e.SUMMER_NOON, "2@0.5")
    picture = s.wait_picture(e2e.menu_matches(menu), 5, "the ARM game's crash into the trees never matched")
    e2e.check(font.read_row(picture, 1, 15) == "You hit a tree!", "row 1 reads %r" % font.read_row(picture, 1))
    s.close_window()
    status = s.wait_exit(5)
    e2e.check(status == 0, "exit status %s after closing; stderr: %s" % (status, s.stderr()))


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--arch", required=True, choices=sorted(ARCHITECTURES))
    parser.add_argument("--game", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--bin", required=True)
    known, rest = parser.parse_known_args()
    os.makedirs(known.bin, exist_ok=True)
    write_launcher(known.bin, known.arch, known.game, known.expected)
    sys.argv = [sys.argv[0], "--bin", known.bin] + rest
    return e2e.run_scenario({"race_into_the_trees": scenario_race_into_the_trees}, QemuSession,
                            "a scratch folder for the launcher",
                            lambda session: "program's standard error:\n%s" % session.stderr())


if __name__ == "__main__":
    sys.exit(main())

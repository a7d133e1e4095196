#!/usr/bin/python3
"""Checks the game's Debian package the way a player meets it.

    check_package.py BUILD_DIR

BUILD_DIR is the build tree (the tests' own, as test.sh uses it) in which
`cmake --build BUILD_DIR --target package` made racer_<version>_amd64.deb.
The package holds the game's files and nothing else: no test or benchmark
program of that tree.
The check runs lintian on it (no errors allowed), reads its control fields and
contents, installs it with apt-get on this machine, checks the installed
files (desktop entry, icons, manual page, copyright, the AppStream metainfo
with appstreamcli), starts the game with the
desktop entry's command in Xvfb with openbox and waits for the race in its
window, closes it; has Debian's RetroArch load the installed core by its name
from the cores folder of /etc/retroarch.cfg (in a D-Bus session of its own)
and waits for the game in its window; purges the package and checks that
nothing it installed is left. Needs root, or sudo for apt-get.
"""

import argparse
import email.utils
import gzip
import io
import os
import re
import shlex
import subprocess
import sys
import tarfile
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import e2e  # noqa: E402  (the end-to-end tests' X session and picture checks)
import icons  # noqa: E402

from e2e import TestFailure, check  # noqa: E402

ICON_SIZES = (16, 32, 48, 64, 128, 256)
GAME = "/usr/games/racer"
DESKTOP_ENTRY = "/usr/share/applications/racer.desktop"
MAN_PAGE = "/usr/share/man/man6/racer.6.gz"
COPYRIGHT = "/usr/share/doc/racer/copyright"
CHANGELOG = "/usr/share/doc/racer/changelog.gz"
# The game as software centres know it: the id is the AppStream metainfo's.
METAINFO = "/usr/share/metainfo/io.github.racer_arcade.racer.metainfo.xml"
# The core and its .info file where Debian's RetroArch looks for them.
RETROARCH_CONFIG = "/etc/retroarch.cfg"
CORE = "/usr/lib/x86_64-linux-gnu/libretro/racer_libretro.so"
CORE_INFO = "/usr/share/libretro/info/racer_libretro.info"
INSTALLED = [GAME, DESKTOP_ENTRY, METAINFO, MAN_PAGE, COPYRIGHT, CORE, CORE_INFO,
             "/usr/share/icons/hicolor/scalable/apps/racer.svg"] + [
    "/usr/share/icons/hicolor/%dx%d/apps/racer.png" % (n, n) for n in ICON_SIZES]
# The package's other files, which Debian's rules ask for beside the game's.
PACKAGE_DOCS = [CHANGELOG]
# Libraries the game links, each of which dpkg-shlibdeps must have turned into
# a dependency on the package that ships it.
LINKED_PACKAGES = ("libc6", "libstdc++6", "libglut3.12", "libglew2.2", "libopenal1", "libx11-6")
# A desktop session's PATH on Debian holds the games directories (/etc/profile).
GAMES_PATH = "/usr/local/games:/usr/games"
FONT = os.path.join(HERE, "..", "..", "assets", "cp437-8x8.hex")
# RetroArch as a player starts it, with a configuration of the test's own on
# top of Debian's: a video driver that works in Xvfb, no sound or joypad
# device, the picture at its own size, and GameMode off (RetroArch 1.14 would
# ask for it over a D-Bus session bus).
RETROARCH_SETTINGS = """
config_save_on_exit = "false"
video_driver = "gl"
video_scale = "1.0"
video_scale_integer = "true"
audio_driver = "null"
input_joypad_driver = "null"
menu_enable_widgets = "false"
gamemode_enable = "false"
"""
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q"]


def as_root(command):
    return command if os.geteuid() == 0 else ["sudo"] + command


def run(command, **kwargs):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kwargs)
    return result.returncode, result.stdout + result.stderr


def apt(*arguments):
    status, output = run(as_root(APT + list(arguments)), env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    check(status == 0, "apt-get %s failed:\n%s" % (" ".join(arguments), output))


def installed():
    status, output = run(["dpkg-query", "-W", "-f=${Status}", "racer"])
    return status == 0 and "install ok installed" in output


def project_version(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise TestFailure("no project version in %s/CMakeCache.txt" % build_dir)


# ---- The package file ---------------------------------------------------------


def check_lintian(deb):
    status, output = run(["lintian", "--fail-on", "error", "--display-info", deb])
    output = "\n".join(line for line in output.splitlines() if "root privileges" not in line)
    print("lintian: %s" % (output.strip() or "no tags"))
    check(status == 0, "lintian found errors")


def check_control(deb, version):
    fields = {}
    status, output = run(["dpkg-deb", "--field", deb])
    check(status == 0, "dpkg-deb cannot read %s: %s" % (deb, output))
    for line in output.splitlines():
        if line and not line[0].isspace() and ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    for key, want in (("Package", "racer"), ("Version", version), ("Architecture", "amd64"), ("Section", "games"),
                      ("Suggests", "retroarch")):
        check(fields.get(key) == want, "control field %s is %r, not %r" % (key, fields.get(key), want))
    check(re.match(r".+ <[^@ ]+@[^@ ]+>$", fields.get("Maintainer", "")), "no maintainer with an address")
    check("example." not in fields["Maintainer"], "the maintainer is a placeholder: %s" % fields["Maintainer"])
    check(fields.get("Description"), "no description")
    depends = {re.split(r"[ (]", d.strip())[0] for d in fields.get("Depends", "").split(",")}
    missing = [p for p in LINKED_PACKAGES if p not in depends]
    check(not missing, "Depends lacks %s (dpkg-shlibdeps): %s" % (missing, fields.get("Depends")))
    print("size %d bytes, Installed-Size %s KiB\nDepends: %s" % (
        os.path.getsize(deb), fields.get("Installed-Size"), fields["Depends"]))
    return fields


def package_paths(deb):
    """Every path the package holds, absolute, directories included."""
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as tar:
        members = tar.getmembers()
    paths = {os.path.normpath("/" + m.name) for m in members}
    paths.discard("/")
    missing = [p for p in INSTALLED if p not in paths]
    check(not missing, "the package lacks %s" % missing)
    files = {os.path.normpath("/" + m.name) for m in members if not m.isdir()}
    extra = sorted(files - set(INSTALLED) - set(PACKAGE_DOCS))
    check(not extra, "the package holds files that are not the game's: %s" % extra)
    return paths


# ---- The installed game -------------------------------------------------------------


def desktop_entry():
    entry = {}
    with open(DESKTOP_ENTRY) as f:
        lines = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    check(lines and lines[0] == "[Desktop Entry]", "the desktop entry has no [Desktop Entry] group")
    for line in lines[1:]:
        check(not line.startswith("["), "the desktop entry has more groups than one")
        key, value = line.split("=", 1)
        entry[key] = value
    check(entry.get("Type") == "Application" and entry.get("Name") == "Racer", "the entry is not the application Racer")
    check("Game" in entry.get("Categories", "").split(";"), "the entry is not in the Game category")
    check(entry.get("Comment"), "the entry has no comment")
    check(entry.get("Icon") == "racer", "the entry's icon is %r" % entry.get("Icon"))
    return entry


def check_installed_files():
    check(os.access(GAME, os.X_OK), "%s is not executable" % GAME)
    car = icons.check_icons([p for p in INSTALLED if "/icons/" in p])
    print("the icon, at %d sizes and in SVG:\n  %s" % (len(ICON_SIZES), "\n  ".join(
        "".join("#" if c == icons.BLUE else "o" if c == icons.LIGHT_GREY else "." for c in line) for line in car)))
    with open(COPYRIGHT) as f:
        text = f.read()
    check("CC-BY-SA-4.0" in text and "cp437-8x8.hex" in text, "the copyright file lacks the glyph table's licence")
    with gzip.open(MAN_PAGE, "rt") as f:
        check(f.read().startswith(".\\\""), "the manual page is not a roff page")
    shown = subprocess.run(["man", "--warnings", "-l", MAN_PAGE], env=dict(os.environ, MANWIDTH="80"),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check(shown.returncode == 0 and not shown.stderr.strip(), "man warns about the manual page:\n%s" % shown.stderr)
    page = re.sub(r".\x08", "", shown.stdout)
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS"):
        check(re.search(r"^%s$" % heading, page, re.M), "the manual page has no %s section" % heading)


def check_metainfo(version, maintainer):
    """The metainfo passes appstreamcli's validation and says what the package
    does: the desktop entry it launches, the binary, the licences, the
    maintainer, and a release of the package's version on the changelog's date."""
    status, output = run(["appstreamcli", "validate", "--no-net", "--explain", METAINFO])
    print("appstreamcli: %s" % output.strip())
    check(status == 0, "appstreamcli finds the metainfo invalid")
    root = ElementTree.parse(METAINFO).getroot()
    text = lambda path: (root.findtext(path) or "").strip()
    check(root.get("type") == "desktop-application", "the component is a %r" % root.get("type"))
    check(os.path.basename(METAINFO) == text("id") + ".metainfo.xml", "the metainfo's file is not named by its id")
    check(text("launchable[@type='desktop-id']") == os.path.basename(DESKTOP_ENTRY), "it launches no racer.desktop")
    check(text("provides/binary") == os.path.basename(GAME), "it provides no binary racer")
    check(text("project_license") == "MIT AND CC-BY-SA-4.0", "project licence %r" % text("project_license"))
    check(root.find("content_rating[@type='oars-1.1']") is not None, "no OARS content rating")
    check("<%s>" % text("update_contact") in maintainer, "the update contact is not the maintainer's address")
    keys = " ".join(root.find("description").itertext())
    for key in ("8", "2", "4", "6", "5"):
        check(re.search(r"\b%s\b" % key, keys), "the description does not name the key %s" % key)
    with gzip.open(CHANGELOG, "rt") as f:
        changelog = f.read()
    signed = re.search(r"^ -- .+?  (.+)$", changelog, re.M)
    check(signed and changelog.startswith("racer (%s)" % version), "the changelog's first entry is not %s" % version)
    date = email.utils.parsedate_to_datetime(signed.group(1)).date().isoformat()
    releases = [(r.get("version"), r.get("date")) for r in root.iter("release")]
    check(releases and releases[0] == (version, date), "the newest release is %s, not (%r, %r) as the changelog has it"
          % (releases[:1], version, date))


def play_from_menu_entry(entry, artifacts):
    """Starts the desktop entry's command as a desktop would, waits for the race,
    closes the window and expects the game to end with status 0."""
    command = [a for a in shlex.split(entry["Exec"]) if not re.fullmatch(r"%[a-zA-Z]", a)]
    check(command, "the entry's Exec is empty")
    session = e2e.Session(argparse.Namespace(sanitize="", artifacts=artifacts, scenario="installed"))
    try:
        conf = os.path.join(session.work, "alsoft.conf")
        with open(conf, "w") as f:
            f.write("[general]\ndrivers = wave\n[wave]\nfile = %s\n" % os.path.join(session.work, "sound.wav"))
        env = dict(session.env, ALSOFT_CONF=conf, PATH=os.environ.get("PATH", "/usr/bin:/bin") + ":" + GAMES_PATH)
        session.stderr_path = os.path.join(session.work, "stderr.txt")
        session.started = time.monotonic()
        session.game = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(session.stderr_path, "wb"))
        session.window = session.wait_for(session.find_window, 30, "no window titled Untitled appeared")
        running = os.readlink("/proc/%d/exe" % session.game.pid)
        check(running == GAME, "the entry started %s, not %s" % (running, GAME))
        # Stopping the blue car keeps the race on screen until the test looks.
        session.key("6")
        session.wait_picture(e2e.road_is_drawn, 30, "the installed game never showed the race")
        print("the installed game showed the race %.2f s after its start" % (time.monotonic() - session.started))
        session.close_window()
        status = session.wait_exit(15)
        check(status == 0, "the game ended with status %d: %s" % (status, session.stderr()))
    finally:
        session.close()


def retroarch_folders():
    """The cores folder and the core information folder Debian's RetroArch is
    configured with."""
    with open(RETROARCH_CONFIG) as f:
        settings = dict(re.findall(r'^(\w+) = "(.*)"$', f.read(), re.M))
    return [os.path.normpath(settings.get(key, "")) for key in ("libretro_directory", "libretro_info_path")]


def play_in_retroarch(artifacts):
    """Starts Debian's RetroArch with the core named as a player names it
    (-L racer), which RetroArch finds in its cores folder; waits for the
    game's race or its crash menu in the window, then closes RetroArch."""
    check(retroarch_folders() == [os.path.dirname(CORE), os.path.dirname(CORE_INFO)],
          "%s looks for cores and their information in %s" % (RETROARCH_CONFIG, retroarch_folders()))
    font = e2e.Font(FONT)
    session = e2e.Session(argparse.Namespace(sanitize="", artifacts=artifacts, scenario="installed-core"))
    try:
        home = os.path.join(session.work, "home")
        os.makedirs(home)
        settings = os.path.join(home, "test.cfg")
        with open(settings, "w") as f:
            f.write(RETROARCH_SETTINGS)
        env = dict(session.env, HOME=home, XDG_CONFIG_HOME=home)
        session.stderr_path = os.path.join(session.work, "stderr.txt")
        session.game = subprocess.Popen(
            ["dbus-run-session", "--", "retroarch", "--verbose", "--appendconfig", settings, "-L", "racer"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(session.stderr_path, "wb"))

        def retroarch_window():
            check(session.game.poll() is None, "RetroArch ended early: %s" % session.stderr()[-2000:])
            ids = session.run(["xdotool", "search", "--onlyvisible", "--class", "retroarch"]).split()
            return ids[0].decode() if ids else None

        session.window = session.wait_for(retroarch_window, 60, "RetroArch opened no window")
        # The blue car starts in the standing car's lane: by the time the
        # window is read it may be racing or already in the crash menu.
        session.wait_picture(lambda p: e2e.road_is_drawn(p) or font.read_row(p, 2, 10) == "Race again", 60,
                             "RetroArch never showed the installed core's game")
        check('Loading dynamic libretro core from: "%s"' % CORE in session.stderr(),
              "RetroArch did not load %s:\n%s" % (CORE, session.stderr()[-2000:]))
        print("RetroArch found the core by its name: %s" % CORE)
        session.close_window()
        status = session.wait_exit(30)
        check(status == 0, "RetroArch ended with status %d: %s" % (status, session.stderr()[-2000:]))
    finally:
        session.close()


def check_removed(paths, existed_before):
    left = sorted(p for p in paths if p not in existed_before and os.path.lexists(p))
    check(not left, "left behind after purge: %s" % left)
    check(not installed(), "racer is still installed after purge")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    artifacts = os.path.join(build_dir, "package-check")
    os.makedirs(artifacts, exist_ok=True)
    began = time.monotonic()
    try:
        version = project_version(build_dir)
        deb = os.path.join(build_dir, "racer_%s_amd64.deb" % version)
        check(os.path.isfile(deb), "no package %s (cmake --build %s --target package)" % (deb, args.build_dir))
        check_lintian(deb)
        control = check_control(deb, version)
        paths = package_paths(deb)
        if installed():
            print("removing the racer package left installed by an earlier run")
            apt("purge", "racer")
        existed_before = {p for p in paths if os.path.lexists(p)}
        apt("install", deb)
        try:
            status, listed = run(["dpkg", "-L", "racer"])
            check(status == 0, "dpkg does not list racer after the install")
            listed = {line for line in listed.splitlines() if line.startswith("/") and line != "/."}
            check(listed == paths, "dpkg lists other files than the package holds: %s" % (listed ^ paths))
            check_installed_files()
            check_metainfo(version, control["Maintainer"])
            play_from_menu_entry(desktop_entry(), artifacts)
            play_in_retroarch(artifacts)
        finally:
            apt("purge", "racer")
        check_removed(paths, existed_before)
    except (TestFailure, icons.IconFault) as failure:
        print("FAILED: %s" % failure)
        return 1
    print("package check passed in %.1f s" % (time.monotonic() - began))
    return 0


if __name__ == "__main__":
    sys.exit(main())

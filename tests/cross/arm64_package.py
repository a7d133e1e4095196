#!/usr/bin/python3
"""The arm64 Debian package, checked as an arm64 system would take it.

    arm64_package.py DEB

lintian finds no error in it; its control fields name arm64 and Suggest
retroarch; it holds the game, the core in arm64's libretro folder and the
core's .info file where Debian's RetroArch reads them, both programs built
for aarch64. dpkg installs it into an empty root of its own (dpkg --root, the
root taking arm64), which then lists exactly the package's files and holds
them, and purges it again leaving none. Its dependencies are the arm64
builds of what the programs link, and apt resolves every one of them from
Debian's arm64 packages (a simulated install: this machine takes arm64 too).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ARCHITECTURE = "arm64"
TRIPLET = "aarch64-linux-gnu"
ELF_MACHINE_AARCH64 = 183  # e_machine of an aarch64 ELF file
ELF_MACHINE_OFFSET = 18
GAME = "/usr/games/racer"
CORE = "/usr/lib/%s/libretro/racer_libretro.so" % TRIPLET
CORE_INFO = "/usr/share/libretro/info/racer_libretro.info"
# The libraries the game and the core link, as the packages that ship them.
LINKED_PACKAGES = ("libc6", "libstdc++6", "libglut3.12", "libglew2.2", "libopenal1", "libx11-6")


class PackageFault(Exception):
    pass


def check(condition, message):
    if not condition:
        raise PackageFault(message)


def run(command):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def control_fields(deb):
    status, output = run(["dpkg-deb", "--field", deb])
    check(status == 0, "dpkg-deb cannot read %s: %s" % (deb, output))
    return dict(re.findall(r"^(\S+): (.*)$", output, re.M))


def package_files(deb):
    status, output = run(["dpkg-deb", "--contents", deb])
    check(status == 0, "dpkg-deb cannot list %s" % deb)
    paths = {os.path.normpath(line.split()[-1].lstrip(".")) for line in output.splitlines()}
    return paths - {"/", "."}


def elf_machine(path):
    with open(path, "rb") as f:
        head = f.read(ELF_MACHINE_OFFSET + 2)
    check(head[:4] == b"\x7fELF", "%s is not an ELF file" % path)
    return int.from_bytes(head[ELF_MACHINE_OFFSET:], "little")


def check_package_file(deb):
    status, output = run(["lintian", "--fail-on", "error", deb])
    output = "\n".join(line for line in output.splitlines() if "root privileges" not in line)
    print("lintian: %s" % (output.strip() or "no tags"))
    check(status == 0, "lintian found errors")
    fields = control_fields(deb)
    check(fields.get("Package") == "racer", "the package is %r" % fields.get("Package"))
    check(fields.get("Architecture") == ARCHITECTURE, "Architecture is %r" % fields.get("Architecture"))
    check("retroarch" in re.split(r"[ ,|]+", fields.get("Suggests", "")), "no Suggests: retroarch")
    depends = {re.split(r"[ (:]", d.strip())[0] for d in fields.get("Depends", "").split(",")}
    missing = [p for p in LINKED_PACKAGES if p not in depends]
    check(not missing, "Depends lacks %s: %s" % (missing, fields.get("Depends")))
    files = package_files(deb)
    for path in (GAME, CORE, CORE_INFO):
        check(path in files, "the package lacks %s" % path)
    print("Depends: %s" % fields["Depends"])
    return files, depends


def check_in_root(deb, files):
    root = tempfile.mkdtemp(prefix="racer-arm64-root-")
    try:
        admin = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates"):
            os.makedirs(os.path.join(admin, folder))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        dpkg = ["dpkg", "--root=" + root]
        status, output = run(dpkg + ["--add-architecture", ARCHITECTURE])
        check(status == 0, "the root does not take %s: %s" % (ARCHITECTURE, output))
        # The empty root has none of the libraries: dpkg installs the package
        # regardless and names each dependency it found unmet.
        status, output = run(dpkg + ["--force-depends", "--install", deb])
        check(status == 0, "dpkg --root did not install the package:\n%s" % output)
        unmet = set(re.findall(r"racer:%s depends on ([a-z0-9][a-z0-9.+-]*[a-z0-9+])" % ARCHITECTURE, output))
        status, listed = run(dpkg + ["--listfiles", "racer"])
        check(status == 0, "dpkg --root does not list racer")
        listed = {line for line in listed.splitlines() if line.startswith("/") and line != "/."}
        check(listed == files, "the root lists other files than the package holds: %s" % (listed ^ files))
        for path in (GAME, CORE):
            check(elf_machine(root + path) == ELF_MACHINE_AARCH64, "%s is not built for aarch64" % path)
        with open(root + CORE_INFO) as f:
            check(re.search(r'^license = "MIT"$', f.read(), re.M), "the core's .info names no MIT licence")
        status, output = run(dpkg + ["--purge", "racer"])
        check(status == 0, "dpkg --root did not purge racer:\n%s" % output)
        left = sorted(p for p in files if os.path.isfile(root + p))
        check(not left, "left in the root after purge: %s" % left)
        return unmet
    finally:
        shutil.rmtree(root, ignore_errors=True)


def check_dependencies_resolve(deb):
    # As an arm64 machine's apt would: every dependency, at its version, from
    # Debian's arm64 packages.
    status, output = run(["apt-get", "--simulate", "--no-install-recommends", "install", os.path.abspath(deb)])
    check(status == 0, "apt cannot resolve the arm64 package's dependencies:\n%s" % output)
    check(re.search(r"^Inst racer(:%s)? .*\[%s\]" % (ARCHITECTURE, ARCHITECTURE), output, re.M),
          "apt's simulated install does not install racer for %s:\n%s" % (ARCHITECTURE, output))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    deb = sys.argv[1]
    try:
        check(os.path.isfile(deb), "no package %s" % deb)
        files, depends = check_package_file(deb)
        unmet = check_in_root(deb, files)
        check(unmet == depends, "in the empty root dpkg found unmet %s, not every dependency %s"
              % (sorted(unmet), sorted(depends)))
        check_dependencies_resolve(deb)
    except PackageFault as fault:
        print("FAILED: %s" % fault)
        return 1
    print("the arm64 package installs into an arm64 root and its dependencies resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main())

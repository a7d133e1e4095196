#!/usr/bin/python3
"""A core as a frontend on another system finds it: named as that system's
RetroArch expects, showing nothing but the libretro entry points, and, for
Windows, needing no DLL beyond Windows' own.

    exports.py CORE TOOL_PREFIX

TOOL_PREFIX names the binutils for the core's system (aarch64-linux-gnu-,
arm-linux-gnueabihf-, x86_64-w64-mingw32-).
"""

import os
import re
import subprocess
import sys

ENTRY_POINT = re.compile(r"retro_\w+$")
# The libretro API's entry points: every one must be there.
REQUIRED = {
    "retro_api_version", "retro_cheat_reset", "retro_cheat_set", "retro_deinit", "retro_get_memory_data",
    "retro_get_memory_size", "retro_get_region", "retro_get_system_av_info", "retro_get_system_info",
    "retro_init", "retro_load_game", "retro_load_game_special", "retro_reset", "retro_run", "retro_serialize",
    "retro_serialize_size", "retro_set_audio_sample", "retro_set_audio_sample_batch",
    "retro_set_controller_port_device", "retro_set_environment", "retro_set_input_poll",
    "retro_set_input_state", "retro_set_video_refresh", "retro_unload_game", "retro_unserialize",
}
# What every Windows has: its kernel and its C runtime. The C++ runtime and
# winpthreads are not among them; they must be inside the core.
WINDOWS_OWN = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ws2_32.dll"}


def tool(prefix, name, *arguments):
    return subprocess.run([prefix + name] + list(arguments), check=True, capture_output=True, text=True).stdout


def elf_exports(core, prefix):
    out = tool(prefix, "nm", "--dynamic", "--defined-only", core)
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}


def dll_exports_and_imports(core, prefix):
    out = tool(prefix, "objdump", "--private-headers", core)
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    exports = set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table[1], re.M)) if len(table) == 2 else set()
    imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", out)}
    return exports, imports


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    core, prefix = sys.argv[1:]
    faults = []
    windows = prefix.endswith("mingw32-")
    expected_name = "racer_libretro.dll" if windows else "racer_libretro.so"
    if os.path.basename(core) != expected_name:
        faults.append("the core is named %s, not %s" % (os.path.basename(core), expected_name))
    if windows:
        exports, imports = dll_exports_and_imports(core, prefix)
        foreign = sorted(imports - WINDOWS_OWN)
        if foreign:
            faults.append("the DLL needs DLLs a player's Windows lacks: %s" % foreign)
        print("%s imports %s" % (core, ", ".join(sorted(imports))))
    else:
        exports = elf_exports(core, prefix)
    others = sorted(name for name in exports if not ENTRY_POINT.match(name))
    if others:
        faults.append("the core exports more than the entry points: %s" % others[:10])
    missing = sorted(REQUIRED - exports)
    if missing:
        faults.append("the core lacks entry points: %s" % missing)
    for fault in faults:
        print("FAILED: %s: %s" % (core, fault))
    if not faults:
        print("%s exports the %d entry points and nothing else" % (core, len(exports)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

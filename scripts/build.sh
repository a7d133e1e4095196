#!/usr/bin/env bash
# Configures and builds one of the builds in CMakePresets.json:
#   scripts/build.sh PRESET [target...]
# (play, test, asan, tsan, minimal, web, bench, and arm64, armhf, windows for
# other machines; each in its own tree, see the presets). Every configure
# sets every option of the project from the preset, so a value left in the
# tree's cache never switches a part of the build off.
# A tree made earlier for another generator is configured afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: scripts/build.sh PRESET [target...]  (presets: cmake --list-presets)" >&2
  exit 2
fi
preset=$1
shift
# The tree of each preset is build-PRESET, but for the suite's own: build.
binary_dir=build-$preset
[ "$preset" = test ] && binary_dir=build
fresh=()
if [ -f "$binary_dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$binary_dir/CMakeCache.txt"; then
  fresh=(--fresh)
fi
cmake --preset "$preset" "${fresh[@]}" >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
# The processor time says what a build costs whatever else the machine runs
# (test.sh's summary quotes the line).
TIMEFORMAT="build $preset: %0R s, %0U s of processor time in user mode and %0S s in the kernel"
time cmake --build --preset "$preset" "${targets[@]}"

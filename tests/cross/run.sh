#!/usr/bin/env bash
# The game built for other machines and played here as they would play it
# (scripts/setup.sh cross installs the compilers, libraries, qemu-user and
# wine):
#   - the cores for 64-bit and 32-bit ARM Linux and for 64-bit Windows, each
#     named as its RetroArch expects and exporting only the entry points, the
#     Windows one needing no DLL beyond Windows' own (exports.py);
#   - each core played by the libretro tests' own frontend built for its
#     system: under qemu-aarch64, qemu-arm, and wine with nothing beside the
#     frontend but the core: the race against the headless picture, the pad
#     into the trees, the menu and the end prompt;
#   - a state saved by the native core loaded by each of the three and
#     played on to the same pictures and samples (the game is the same bit
#     for bit on every system);
#   - the arm64 and the armhf game in Xvfb under qemu-aarch64 and qemu-arm
#     with Debian's Mesa of each: the race exact for a date and "2" into the
#     trees (arm_game.py);
#   - the arm64 Debian package installed into an arm64 root (arm64_package.py).
# Only what these need is built, in the presets' trees (build-arm64,
# build-armhf, build-windows). The pictures come from the native tree's
# racer_expected:
#   tests/cross/run.sh [NATIVE_BUILD_DIR]    (default build; needs racer_expected)
# Ends with "cross: N passed, N failed"; any failure fails the script.
set -euo pipefail
cd "$(dirname "$0")/../.."
native=$(realpath "${1:-build}")
[ -x "$native/racer_expected" ] || { echo "no $native/racer_expected: build it first" >&2; exit 2; }

# The frontend's tests that play the game: the race as drawn headless, and the
# pad into the trees, the menu and the end prompt.
frontend_filter=LibretroCoreThreads.StartsWithoutContentAndHandsTheRaceEachFrame:LibretroCoreThreads.PadCrashesAnswersTheMenuAndEndsTheGame
frontend_tests=2
# The frontend's test that carries a state from one system to another
# (through the folder RACER_STATES_DIR names).
states_filter=LockstepThreads.AStateFromAnotherSystemPlaysOnAlike
# Generous for a busy machine: each finishes within seconds here; only a hang
# comes near.
limit_seconds=600

scratch=$(mktemp -d)
wine_prefix=$scratch/wine-prefix
end() {
  # wine leaves its server running a while after the last program.
  [ ! -d "$wine_prefix" ] || WINEPREFIX=$wine_prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap end EXIT

scripts/build.sh arm64 racer racer_libretro racer_libretro_tests racer_install_files
scripts/build.sh armhf racer racer_libretro racer_libretro_tests
scripts/build.sh windows racer_libretro racer_libretro_tests
# The arm64 package from what was just built (the package target would build
# every test program of the tree first).
(cd build-arm64 && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build-arm64/CMakeCache.txt)

passed=0
failed=0
failures=()
# check NAME COMMAND...: runs one check, its output shown, and counts it.
check() {
  local name=$1 status=0
  shift
  echo "=== $name"
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name (status $status)")
  fi
}
# limited COMMAND...: a program that fails when it has not ended in time.
limited() {
  timeout "$limit_seconds" "$@"
}
# frontend COMMAND...: the frontend's game tests, which must all have run.
frontend() {
  local log=$scratch/frontend.log status=0
  limited "$@" --gtest_filter="$frontend_filter" 2>&1 | tee "$log" || status=$?
  [ "$status" -eq 0 ] || return "$status"
  # (A Windows program's lines end in CR LF.)
  tr -d '\r' <"$log" | grep -q "^\[  PASSED  \] $frontend_tests tests\.$" ||
    { echo "the filter did not select the $frontend_tests tests" >&2; return 1; }
}
# The Windows frontend as a player's RetroArch would find the core: the two
# files alone in a folder, run by wine with a prefix of its own and no display.
windows_frontend() {
  local folder=$scratch/windows
  mkdir -p "$folder"
  cp build-windows/tests/libretro/racer_libretro_tests.exe build-windows/racer_libretro.dll "$folder"
  (cd "$folder" && unset DISPLAY && export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" &&
    frontend /usr/lib/wine/wine64 racer_libretro_tests.exe)
}

# states_across COMMAND...: the state left by the native core loaded by
# another system's, which must play on alike.
states=$scratch/states
mkdir -p "$states"
states_across() {
  local log=$scratch/states.log status=0
  RACER_STATES_DIR=${RACER_STATES_DIR:-$states} limited "$@" --gtest_filter="$states_filter" 2>&1 | tee "$log" || status=$?
  [ "$status" -eq 0 ] || return "$status"
  tr -d '\r' <"$log" | grep -q "^\[  PASSED  \] 1 test\.$" || { echo "the filter did not select the test" >&2; return 1; }
}
windows_states() {
  local folder=$scratch/windows
  mkdir -p "$folder"
  cp build-windows/tests/libretro/racer_libretro_tests.exe build-windows/racer_libretro.dll "$states"/* "$folder"
  (cd "$folder" && unset DISPLAY && export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" &&
    RACER_STATES_DIR=. states_across /usr/lib/wine/wine64 racer_libretro_tests.exe)
}

check "arm64 core's exports" limited python3 tests/cross/exports.py build-arm64/racer_libretro.so aarch64-linux-gnu-
check "armhf core's exports" limited python3 tests/cross/exports.py build-armhf/racer_libretro.so arm-linux-gnueabihf-
check "Windows core's exports and DLLs" limited python3 tests/cross/exports.py build-windows/racer_libretro.dll x86_64-w64-mingw32-
check "arm64 core under qemu-aarch64" frontend qemu-aarch64 build-arm64/tests/libretro/racer_libretro_tests
check "armhf core under qemu-arm" frontend qemu-arm build-armhf/tests/libretro/racer_libretro_tests
check "Windows core under wine" windows_frontend
check "a state saved by the native core" states_across "$native/tests/libretro/racer_libretro_tests"
check "the native state in the arm64 core" states_across qemu-aarch64 build-arm64/tests/libretro/racer_libretro_tests
check "the native state in the armhf core" states_across qemu-arm build-armhf/tests/libretro/racer_libretro_tests
check "the native state in the Windows core" windows_states
check "arm64 game in Xvfb under qemu-aarch64" limited python3 tests/cross/arm_game.py --arch arm64 \
  --bin "$scratch/arm64-game" --game build-arm64/racer --expected "$native/racer_expected" \
  --font assets/cp437-8x8.hex --artifacts build-arm64/artifacts race_into_the_trees
check "armhf game in Xvfb under qemu-arm" limited python3 tests/cross/arm_game.py --arch armhf \
  --bin "$scratch/armhf-game" --game build-armhf/racer --expected "$native/racer_expected" \
  --font assets/cp437-8x8.hex --artifacts build-armhf/artifacts race_into_the_trees
check "arm64 package in an arm64 root" limited python3 tests/cross/arm64_package.py "build-arm64/racer_${version}_arm64.deb"

echo "cross: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || { printf 'failed: %s\n' "${failures[@]}" >&2; exit 1; }

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, as CI does:
# once as built for play (the benchmarks built too, not run), the Debian
# package made from that same tree and checked as a player installs it, the
# web version in the browsers (tests/web/run.sh), again under
# AddressSanitizer with UndefinedBehaviorSanitizer (with the runtime's fuzz
# corpus replayed there), and the tests that run threads (ctest label
# `threads`) under ThreadSanitizer; the minimal build, without any of the
# desktop's libraries; and the game built for ARM and Windows, played here
# under qemu-user and wine (tests/cross/run.sh). Each build is a preset of CMakePresets.json (test,
# web, asan, tsan, minimal), which sets every option and turns warnings into
# errors.
#
# Under the sanitizers only what reaches code in a new way runs again: the
# scenarios labelled `realtime` (whose worth is the real program's timing) and
# `package` (the drawn icons) run in the build for play only.
#
# Most tests wait on real time (a window, a sound server, a browser) and leave
# a core idle, so once the first tree is built the others are compiled beside
# the tests, one after another at the lowest priority, taking only what the
# tests leave: the web tree, the sanitizer trees and the minimal one. The page's
# tests come after the desktop's, never beside them (a browser takes the
# machine in bursts); the package is checked beside the page's tests; last,
# the two sanitizer suites run together.
#
# Output goes to build-logs/; what runs beside the foreground is shown when
# the script comes to wait for it, and a stage that fails says where. The
# summary at the end gives every stage's time and says what did not run and
# why. One more job beside the others is two lines: `beside NAME [after
# EARLIER] idle COMMAND...` where it may start, `await NAME` where a stage
# needs it (scripts/stages.sh).
#
# RACER_FUZZ_SECONDS=N ./test.sh also builds the libFuzzer target with clang++
# and fuzzes for N seconds from the corpus (new finds go to a scratch
# directory; merge the useful ones into tests/fuzz/corpus with -merge=1).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
mkdir -p build-logs

source scripts/stages.sh

# Every option of the project is set by the presets' common base.
unset_options=$(python3 scripts/check_presets.py)
if [ -n "$unset_options" ]; then
  echo "CMakePresets.json: the base preset does not set" $unset_options >&2
  exit 1
fi

stage build
scripts/build.sh test 2>&1 | tee build-logs/build-test.log
processor_times+=("$(grep '^build .* processor time' build-logs/build-test.log || true)")

# The other trees beside the tests, in the order the stages need them, in the
# time the tests leave over: the web version built with Emscripten into
# build-web/, the sanitizer trees, and the minimal tree (runtime, generator,
# game, headless machine) as if no freeglut, GLEW, OpenGL, X11 or OpenAL were
# installed: it must need none. Its tests are the ones build/ runs.
# The web tree's site is minified with tests/web's npm tools: installed first.
tests/web/install.sh
beside build-web idle scripts/build.sh web racer racer_web_probe racer_web_bench
beside build-asan after build-web idle scripts/build.sh asan
# The tsan tree builds only the programs its tests run: those with suites
# named "...Threads", and the programs the threads-labelled scenarios play.
# That it left out none of build/'s threads tests is checked after its run.
tsan_targets=(racer_runtime_tests racer_game_tests racer_common_tests racer_libretro_tests racer_audio_tests
  racer racer_probe racer_expected)
beside build-tsan after build-asan idle scripts/build.sh tsan "${tsan_targets[@]}"
beside build-minimal after build-tsan idle scripts/build.sh minimal racer_runtime racer_headless racer_random racer_game
# The game built for ARM and Windows and played here under qemu-user and wine
# (tests/cross/run.sh): its trees build after the others, at the lowest
# priority; its checks wait on little but their own programs.
beside cross after build-minimal idle tests/cross/run.sh build

stage desktop
run_ctest test
note_skipped test

# The Debian package, from the tree just tested (its install rules take the
# game and its files only, never a test program): lintian (no errors), the
# control fields, dependencies and file list, installed with apt-get, started
# with its desktop entry's command in Xvfb until the race shows, purged, and
# nothing of it left (tests/package/check_package.py; as root, or through
# sudo). Beside the page's tests: it waits on nothing real-time.
cmake --build build --target package
beside package python3 tests/package/check_package.py build

# The web version played in the browsers (tests/web/run.sh), its pictures
# compared with the headless runtime's from build/. Not beside the desktop's
# tests: a browser takes the machine in bursts, and those tests' worth is the
# real program's timing.
stage web
await build-web
tests/web/run.sh 2>&1 | tee build-logs/web.log
# node's test runner ends with its counts ("# skipped 0", "# todo 0").
if grep -Eq '^# (skip(ped)?|todo) [1-9]' build-logs/web.log; then
  not_run+=("web: $(grep -E '^# (skip(ped)?|todo) [1-9]' build-logs/web.log | paste -sd, -) (see build-logs/web.log)")
fi
await package show

# The two sanitizer suites together: ThreadSanitizer's beside, as soon as its
# tree is built.
stage sanitizers
await build-asan
hurry build-tsan
beside tsan-tests after build-tsan run_ctest tsan
run_ctest asan
note_skipped asan
not_run+=("asan: the tests labelled realtime or package (they run in build/ only: their worth is the real program's timing and the drawn icons)")
await build-tsan
await tsan-tests show
note_skipped tsan
threads_tests() { ctest --test-dir "$1" -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p' | sort; }
missing=$(comm -23 <(threads_tests build) <(threads_tests build-tsan))
if [ -n "$missing" ]; then
  echo "build-tsan did not run these threads tests (add their program to tsan_targets in test.sh):" $missing >&2
  exit 1
fi
not_run+=("tsan: all but the tests labelled threads (ThreadSanitizer finds nothing in a test on one thread)")
await build-minimal
not_run+=("minimal: its tests (the same as build/ ran); only its libraries are built")
await cross show

# Fuzzing, on request: the libFuzzer target built with clang++. Any crash,
# sanitizer report, hang of over 5 s or single allocation of over 64 MB fails
# the script and leaves the input in build-fuzz/.
fuzz_seconds=${RACER_FUZZ_SECONDS:-0}
if [[ $fuzz_seconds -le 0 ]]; then
  not_run+=("fuzz: no fuzzing (RACER_FUZZ_SECONDS=N ./test.sh fuzzes for N seconds); the corpus was replayed in asan")
else
  stage fuzz
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DRACER_FUZZ=ON >/dev/null
  cmake --build build-fuzz --target runtime_fuzz -j"$(nproc)"
  fuzz_scratch=$(mktemp -d)
  build-fuzz/tests/fuzz/runtime_fuzz "$fuzz_scratch" tests/fuzz/corpus -max_total_time="$fuzz_seconds" -timeout=5 \
    -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix=build-fuzz/
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once as
# built for play (the benchmarks built too, not run), the Debian package made
# from that same tree and checked as a player installs it, the web version in
# headless Chromium, again under AddressSanitizer with
# UndefinedBehaviorSanitizer (with the runtime's fuzz corpus replayed there),
# and the tests that run threads (ctest label `threads`) under
# ThreadSanitizer; last, the core alone, without any of the desktop's
# libraries.
#
# Under the sanitizers only what reaches code in a new way runs again: the
# scenarios labelled `realtime` (whose worth is the real program's timing) and
# `package` (the drawn icons) run in the build for play only.
#
# Most tests wait on real time (a window, a sound server, a browser) and leave
# a core idle, so the next tree is compiled meanwhile at the lowest priority
# (nice 19): it takes only what the tests leave. Its output goes to
# build-logs/; a stage that fails says where. Each stage says how long it
# took, and a summary of all comes at the end.
#
# RACER_FUZZ_SECONDS=N ./test.sh also builds the libFuzzer target with clang++
# and fuzzes for N seconds from the corpus (new finds go to a scratch
# directory; merge the useful ones into tests/fuzz/corpus with -merge=1).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
mkdir -p build-logs

stage_name=
stage_began=0
stage_times=()
note_time() {
  local line
  line=$(printf '%-26s %4d s  (load average %s at its end)' "$1" "$2" "$(cut -d' ' -f1-3 /proc/loadavg)")
  echo "--- $line"
  stage_times+=("$line")
}
end_stage() {
  [ -n "$stage_name" ] || return 0
  note_time "$stage_name" $((SECONDS - stage_began))
  stage_name=
}
stage() {
  end_stage
  stage_name=$1
  stage_began=$SECONDS
  echo "=== $1 ==="
}

# background NAME COMMAND...: runs COMMAND at the lowest priority, its output
# in build-logs/NAME.log. await NAME waits for it and fails as it failed.
declare -A job_pid job_began
background() {
  local name=$1
  shift
  echo "(building $name meanwhile: build-logs/$name.log)"
  job_began[$name]=$SECONDS
  (renice -n 19 -p "$BASHPID" >/dev/null && "$@") >"build-logs/$name.log" 2>&1 &
  job_pid[$name]=$!
}
await() {
  local name=$1 status=0
  wait "${job_pid[$name]}" || status=$?
  unset "job_pid[$name]"
  note_time "$name (in background)" $((SECONDS - job_began[$name]))
  if [ "$status" -ne 0 ]; then
    tail -n 40 "build-logs/$name.log"
    echo "$name failed (status $status): build-logs/$name.log" >&2
    exit "$status"
  fi
}

# A background build left behind by a failure is ended with all its compilers.
end_tree() {
  local child
  for child in $(pgrep -P "$1"); do end_tree "$child"; done
  kill "$1" 2>/dev/null || true
}

fuzz_scratch=
summary() {
  local status=$? pid
  for pid in "${job_pid[@]}"; do end_tree "$pid"; done
  end_stage
  [ -z "$fuzz_scratch" ] || rm -rf "$fuzz_scratch"
  echo "=== times ==="
  printf '%s\n' "${stage_times[@]}"
  printf '%-26s %4d s\n' total "$SECONDS"
  exit "$status"
}
trap summary EXIT

web_build() {
  scripts/play_web.sh --build-only
  NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} cmake --build build-web --target racer_web_probe -j"$(nproc)"
}

# The sanitizer trees carry line tables only (-g1): their reports still name
# file and line, and they compile markedly faster than with full debug
# information.
sanitizer_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

stage build
scripts/build.sh build -DRACER_BENCHMARKS=ON
background build-web web_build
ctest --test-dir build --output-on-failure -j2

# The Debian package, from the tree just tested (its install rules take the
# game and its files only, never a test program): lintian (no errors), the
# control fields, dependencies and file list, installed with apt-get, started
# with its desktop entry's command in Xvfb until the race shows, purged, and
# nothing of it left (tests/package/check_package.py; as root, or through
# sudo).
stage package
cmake --build build --target package
python3 tests/package/check_package.py build

# The web version: built with Emscripten into build-web/ and played in
# headless Chromium (tests/web), its pictures compared with the headless
# runtime's from build/.
stage web
await build-web
background build-asan scripts/build.sh build-asan -DRACER_SANITIZE=address,undefined "${sanitizer_flags[@]}"
tests/web/run.sh

stage asan
await build-asan
background build-tsan scripts/build.sh build-tsan -DRACER_SANITIZE=thread "${sanitizer_flags[@]}"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2 -LE 'realtime|package'

# ThreadSanitizer finds nothing in a test that runs on one thread. Meanwhile
# the core (runtime, generator, game, headless machine) is built alone as if
# no freeglut, GLEW, OpenGL, X11 or OpenAL were installed: it must need none.
stage tsan
await build-tsan
background build-core scripts/build.sh build-core -DRACER_DESKTOP=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GLEW=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenAL=ON
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j2 -L threads
await build-core

# Fuzzing, on request: the libFuzzer target built with clang++. Any crash,
# sanitizer report, hang of over 5 s or single allocation of over 64 MB fails
# the script and leaves the input in build-fuzz/.
fuzz_seconds=${RACER_FUZZ_SECONDS:-0}
if [[ $fuzz_seconds -gt 0 ]]; then
  stage fuzz
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DRACER_FUZZ=ON >/dev/null
  cmake --build build-fuzz --target runtime_fuzz -j"$(nproc)"
  fuzz_scratch=$(mktemp -d)
  build-fuzz/tests/fuzz/runtime_fuzz "$fuzz_scratch" tests/fuzz/corpus -max_total_time="$fuzz_seconds" -timeout=5 \
    -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix=build-fuzz/
fi

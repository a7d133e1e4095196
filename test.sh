#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once as
# built for play, again under AddressSanitizer with UndefinedBehaviorSanitizer,
# the tests that run threads (ctest label `threads`) under ThreadSanitizer, the
# runtime's fuzz target over its committed corpus, the Debian package as a
# player installs it, and the web version in headless Chromium.
#
# RACER_FUZZ_SECONDS=N ./test.sh fuzzes for N seconds more from the corpus
# (new finds go to a scratch directory; merge the useful ones into
# tests/fuzz/corpus with -merge=1). Without it the corpus is replayed once.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test

run_suite() {
  local dir=$1
  shift
  echo "=== $dir ==="
  scripts/build.sh "$dir" "$@"
  ctest --test-dir "$dir" --output-on-failure -j2 ${RACER_CTEST_ARGS:-}
}

run_suite build
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan -DRACER_SANITIZE=address,undefined
# ThreadSanitizer finds nothing in a test that runs on one thread.
TSAN_OPTIONS=halt_on_error=1 RACER_CTEST_ARGS="-L threads" run_suite build-tsan -DRACER_SANITIZE=thread

# The runtime's fuzz target, built with clang++ and libFuzzer. Any crash,
# sanitizer report, hang of over 5 s or single allocation of over 64 MB fails
# the script and leaves the input in build-fuzz/.
echo "=== build-fuzz ==="
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DRACER_FUZZ=ON >/dev/null
cmake --build build-fuzz --target runtime_fuzz -j"$(nproc)"
fuzz_scratch=$(mktemp -d)
trap 'rm -rf "$fuzz_scratch"' EXIT
fuzz_seconds=${RACER_FUZZ_SECONDS:-0}
if [[ $fuzz_seconds -gt 0 ]]; then
  fuzz_length=(-max_total_time="$fuzz_seconds")
else
  fuzz_length=(-runs=0)
fi
build-fuzz/tests/fuzz/runtime_fuzz "$fuzz_scratch" tests/fuzz/corpus "${fuzz_length[@]}" -timeout=5 \
  -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix=build-fuzz/

# The Debian package, from a tree without the tests: lintian (no errors), the
# control fields and dependencies, installed with apt-get, started with its
# desktop entry's command in Xvfb until the race shows, purged, and nothing of
# it left (tests/package/check_package.py; as root, or through sudo).
echo "=== build-package ==="
scripts/build.sh build-package -DBUILD_TESTING=OFF
cmake --build build-package --target package
python3 tests/package/check_package.py build-package

# The web version: built with Emscripten into build-web/ and played in
# headless Chromium (tests/web), its pictures compared with the headless
# runtime's from build/.
echo "=== build-web ==="
scripts/play_web.sh --build-only
tests/web/run.sh

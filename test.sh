#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once as
# built for play, then again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

run_suite() {
  local dir=$1
  shift
  echo "=== $dir ==="
  scripts/build.sh "$dir" "$@"
  ctest --test-dir "$dir" --output-on-failure -j2
}

run_suite build
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan -DRACER_SANITIZE=address,undefined
TSAN_OPTIONS=halt_on_error=1 run_suite build-tsan -DRACER_SANITIZE=thread

# The stages of test.sh and the jobs it runs beside them: sourced by test.sh
# (bash, with `set -euo pipefail`, from the checkout's root).
#
# stage NAME: a foreground stage, timed until the next one or the end.
# beside NAME [after EARLIER] [idle] COMMAND...: a job alongside the stages.
# await NAME [show]: waits for a job and fails as it failed.
# run_ctest PRESET / note_skipped PRESET: a test preset, and what it skipped.
# not_run+=("..."): a line for the summary's "not run" list.
# The summary of every stage's time runs at the script's exit.

stage_name=
stage_began=0
stage_times=()
processor_times=()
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

# beside NAME [after EARLIER] [idle] COMMAND...: runs COMMAND alongside the
# script (once the job EARLIER has ended, when given; with `idle` at the
# lowest priority), its output in build-logs/NAME.log. await NAME [show]
# waits for it (showing its log with `show`, its end on a failure) and fails
# as it failed; hurry NAME takes a job from the lowest priority.
declare -A job_pid
beside() {
  local name=$1 earlier_pid= idle=
  shift
  if [ "$1" = after ]; then
    earlier_pid=${job_pid[$2]}
    shift 2
  fi
  if [ "$1" = idle ]; then
    idle=1
    shift
  fi
  echo "(beside this: $name, build-logs/$name.log)"
  rm -f "build-logs/$name.began" "build-logs/$name.ended"
  ({ [ -z "$earlier_pid" ] || tail --pid="$earlier_pid" -f /dev/null; } &&
    echo "$SECONDS" >"build-logs/$name.began"
    status=0
    if [ -n "$idle" ]; then (lowest_priority "$@") || status=$?; else "$@" || status=$?; fi
    echo "$SECONDS" >"build-logs/$name.ended"
    exit $status) >"build-logs/$name.log" 2>&1 &
  job_pid[$name]=$!
}
# Where the kernel groups processes by session for its scheduler, a nice
# value only counts against processes of the same session, and a browser
# starts its own: so the job gets a session of its own, and the session
# the lowest priority.
lowest_priority() {
  exec setsid --wait sh -c '[ ! -w /proc/self/autogroup ] || echo 19 >/proc/self/autogroup
    renice -n 19 -p $$ >/dev/null && exec "$@"' sh "$@"
}
hurry() {
  renice_tree "${job_pid[$1]}"
}
await() {
  local name=$1 show=${2:-} status=0 began ended processor_time
  # The stage waits for it now: a job at the lowest priority leaves it (where
  # the machine allows it), or other work would starve it.
  hurry "$name"
  wait "${job_pid[$name]}" || status=$?
  unset "job_pid[$name]"
  began=$(cat "build-logs/$name.began" 2>/dev/null || echo "$SECONDS")
  ended=$(cat "build-logs/$name.ended" 2>/dev/null || echo "$SECONDS")
  note_time "$name (beside, $began s to $ended s)" $((ended - began))
  processor_time=$(grep '^build .* processor time' "build-logs/$name.log" || true)
  [ -z "$processor_time" ] || processor_times+=("$processor_time")
  if [ -n "$show" ]; then
    cat "build-logs/$name.log"
  elif [ "$status" -ne 0 ]; then
    tail -n 60 "build-logs/$name.log"
  fi
  if [ "$status" -ne 0 ]; then
    echo "$name failed (status $status): build-logs/$name.log" >&2
    exit "$status"
  fi
}

renice_tree() {
  local child
  for child in $(pgrep -P "$1"); do renice_tree "$child"; done
  renice -n 0 -p "$1" >/dev/null 2>&1 || true
  { echo 0 >"/proc/$1/autogroup"; } 2>/dev/null || true
}

# A background build left behind by a failure is ended with all its compilers.
end_tree() {
  local child
  for child in $(pgrep -P "$1"); do end_tree "$child"; done
  kill "$1" 2>/dev/null || true
}

fuzz_scratch=
not_run=()
summary() {
  local status=$? pid
  for pid in "${job_pid[@]}"; do end_tree "$pid"; done
  end_stage
  [ -z "$fuzz_scratch" ] || rm -rf "$fuzz_scratch"
  echo "=== times ==="
  printf '%s\n' "${stage_times[@]}"
  printf '%-26s %4d s\n' total "$SECONDS"
  [ ${#processor_times[@]} -eq 0 ] || printf '%s\n' "${processor_times[@]}"
  echo "=== not run ==="
  [ ${#not_run[@]} -eq 0 ] || printf '%s\n' "${not_run[@]}"
  [ "$status" -eq 0 ] || echo "(stopped by a failure: the stages after it did not run)"
  exit "$status"
}
trap summary EXIT

# run_ctest PRESET: the test preset of that name (CMakePresets.json: a label
# or a preset that selects no test fails), its output kept in
# build-logs/ctest-PRESET.log; note_skipped PRESET puts every test it skipped
# into the summary.
run_ctest() {
  ctest --preset "$1" --timeout "$test_timeout" 2>&1 | tee "build-logs/ctest-$1.log"
}
note_skipped() {
  local log=build-logs/ctest-$1.log skipped
  while read -r skipped; do
    not_run+=("$1: $skipped (skipped by the test itself, see $log)")
  done < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*\(Skipped\|Not Run\).*/\1/p' "$log")
}
# A unit test without a limit of its own (the end-to-end scenarios have
# theirs) that runs this long has hung: ctest's default would wait 25 minutes.
test_timeout=300

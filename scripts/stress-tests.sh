#!/usr/bin/env bash
# Runs the whole Linux test suite again and again on a busy machine, to find the tests
# that pass only when the machine is idle. Prints every test that failed with the
# number of runs it failed in.
#
# Usage: bash scripts/stress-tests.sh [RUNS] [BUILD_FOLDER]
#   RUNS          how many full-suite runs (default 10)
#   BUILD_FOLDER  a configured and built folder (default build)
# Environment:
#   STRESS_CPUS   the CPUs the tests may use, as taskset takes them (default: all), for
#                 example "0,1" to see what a two-core CI machine sees
#   STRESS_JOBS   ctest's parallel jobs (default: the number of those CPUs)
#   STRESS_LOAD   stress-ng CPU workers on the same CPUs, beside the tests (default:
#                 one per CPU; 0 for none)
#   STRESS_NICE   how much nicer than the tests the workers run, 0 to 19 (default 0:
#                 the tests' own priority, as other builds and tests have it on a busy
#                 CI machine; 19 leaves the tests almost every cycle)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-10}"
build="${2:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "No built test suite in $build: configure and build it first" >&2
  exit 2
fi
for tool in ctest taskset stress-ng; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing: run scripts/install-deps.sh first" >&2
    exit 2
  fi
done

cpus="${STRESS_CPUS:-0-$(($(nproc --all) - 1))}"
cpu_count="$(taskset -c "$cpus" nproc)"
jobs="${STRESS_JOBS:-$cpu_count}"
load="${STRESS_LOAD:-$cpu_count}"
niceness="${STRESS_NICE:-0}"
case "$load" in '' | *[!0-9]*) echo "STRESS_LOAD must be a number of workers, not '$load'" >&2; exit 2 ;; esac
case "$niceness" in '' | *[!0-9]*) niceness=bad ;; esac
if [ "$niceness" = bad ] || [ "$niceness" -gt 19 ]; then
  echo "STRESS_NICE must be a niceness from 0 to 19, not '${STRESS_NICE}'" >&2
  exit 2
fi

logs="$(mktemp -d)"
stress_pid=""
cleanup() {
  if [ -n "$stress_pid" ]; then kill "$stress_pid" 2>/dev/null; wait "$stress_pid" 2>/dev/null; fi
  rm -rf "$logs"
}
trap cleanup EXIT

if [ "$load" -gt 0 ]; then
  # stress-ng competes with the tests for the same CPUs, by default at their own
  # priority: a CI machine shared with other builds gives the suite no more than its
  # share, and a test that reads an item before it exists fails here as it does there.
  taskset -c "$cpus" nice -n "$niceness" stress-ng --cpu "$load" --cpu-method matrixprod --quiet \
    --timeout 0 >/dev/null 2>&1 &
  stress_pid=$!
  if [ "$niceness" -eq 0 ]; then
    load_text="$load stress-ng CPU workers at the tests' priority"
  else
    load_text="$load stress-ng CPU workers at niceness +$niceness over the tests"
  fi
else
  load_text="no stress-ng load"
fi

echo "Stress: $runs runs on CPUs $cpus ($cpu_count CPUs), ctest -j$jobs, $load_text"
failed_runs=0
for i in $(seq 1 "$runs"); do
  start=$(date +%s)
  # As the test command runs them: in a network namespace with only loopback.
  taskset -c "$cpus" bash "$root/scripts/loopback-only.sh" ctest --test-dir "$build" -j"$jobs" \
    --output-on-failure >"$logs/run-$i.log" 2>&1
  rc=$?
  # ctest lists the failures after "The following tests FAILED:" as "NN - Name (Why)".
  sed -n '/The following tests FAILED:/,$p' "$logs/run-$i.log" |
    sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\) (\(.*\))$/\1 (\2)/p' >"$logs/failed-$i.txt"
  summary="$(grep -E 'tests passed' "$logs/run-$i.log" | tail -1)"
  echo "run $i/$runs: ${summary:-no summary (ctest exit $rc)} in $(($(date +%s) - start)) s"
  if [ "$rc" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    keep="$build/Testing/stress-run-$i.log"
    mkdir -p "$build/Testing" && cp "$logs/run-$i.log" "$keep"
    echo "  its log: $keep"
  fi
done

echo
if [ "$failed_runs" -eq 0 ]; then
  echo "No test failed in $runs runs ($load_text)."
  exit 0
fi
echo "Failed in $failed_runs of $runs runs ($load_text):"
cat "$logs"/failed-*.txt | sort | uniq -c | sort -rn | sed 's/^ */  /'
exit 1

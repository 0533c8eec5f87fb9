#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan, runs each for SECONDS
# (default 60) from its corpus in fuzz/corpus/<target>, a few targets at a time, and
# prints what each found and how many inputs it ran. Exits non-zero when any target
# found something.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# FUZZ_BUILD    build folder (default build-fuzz)
# FUZZ_JOBS     targets run at once (default 4)
# FUZZ_TIMEOUT  seconds one input may take before it counts as a finding (default 20)
# FUZZ_KEEP_GOING=1  a target goes on after a finding (libFuzzer's fork mode), so one
#               run collects every finding instead of stopping at the first
#
# New inputs that reach new code go to FUZZ_BUILD/fuzz-runs/<target>/corpus, findings
# to FUZZ_BUILD/fuzz-runs/<target>/findings, the engine's log beside them. A finding
# that is fixed joins fuzz/corpus/<target>, so the test suite replays it from then on.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-4}
timeout=${FUZZ_TIMEOUT:-20}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    name=${name#fuzz_}
    case $name in support|replay) continue ;; esac
    targets+=("$name")
  done
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DORVIK_FUZZ=ON -DORVIK_BUILD_TESTS=OFF \
  -DORVIK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets -j "${FUZZ_BUILD_JOBS:-4}"

runs=$build/fuzz-runs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt's own messages would flood the logs.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"*=false"}

run_target() {
  local name=$1 out=$runs/$1
  rm -rf "$out/findings"
  mkdir -p "$out/corpus" "$out/findings"
  local options=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=3072 -print_final_stats=1
                 -artifact_prefix="$out/findings/")
  if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
    options+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  # The engine's own exit status is read from its log.
  (cd "$out" && "$build/fuzz/fuzz_$name" "${options[@]}" "$out/corpus" "$root/fuzz/corpus/$name" \
    >"$out/log" 2>&1) || true
}

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time."
running=0
for name in "${targets[@]}"; do
  if [ ! -d "$root/fuzz/corpus/$name" ]; then
    echo "no such target: $name" >&2
    exit 2
  fi
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

found=0
printf '\n%-20s %14s  %s\n' target executions findings
for name in "${targets[@]}"; do
  out=$runs/$name
  # The final statistics, or in fork mode the engine's last progress line.
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/log" | tail -1 | grep -o '[0-9]*$' || true)
  if [ -z "$executions" ]; then
    executions=$(grep -oE '^#[0-9]+' "$out/log" | tail -1 | tr -d '#' || true)
  fi
  mapfile -t findings < <(find "$out/findings" -type f | sort)
  if [ ${#findings[@]} -eq 0 ]; then
    printf '%-20s %14s  %s\n' "$name" "${executions:-?}" none
    continue
  fi
  found=1
  printf '%-20s %14s  %d\n' "$name" "${executions:-?}" "${#findings[@]}"
  for finding in "${findings[@]}"; do
    echo "    ${finding#"$build"/}"
    # What broke, from the input run again alone: the property and its first line of
    # detail, or the sanitizer's verdict.
    (timeout $((timeout + 30)) "$build/fuzz/fuzz_$name" "$finding" 2>&1 || true) \
      | grep -m1 -A1 -E '^property broken:|ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|ERROR: libFuzzer' \
      | cut -c1-200 | sed 's/^/      /' || true
  done
done
exit "$found"

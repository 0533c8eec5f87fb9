#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest, passing its output and exit code
# through. A program that ends before its test has started, or dies inside it, gets one
# line that says so: ctest alone shows only "Failed" and whatever the program printed,
# which for a process that never reached its test is nothing.
set -uo pipefail
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
wine "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
test=""
for argument in "$@"; do
  case "$argument" in --gtest_filter=*) test="${argument#--gtest_filter=}" ;; esac
done
if [ -n "$test" ] && [ "$status" -ne 0 ]; then
  program="$(basename "$1")"
  if ! grep -q '^\[ RUN      \]' "$log"; then
    echo "$program ended with exit code $status before running $test: the process never reached its test (Wine did not start it, or it died while starting)"
  elif ! grep -q '^\[  \(FAILED\|     OK\|  SKIPPED\) \]' "$log"; then
    echo "$program ended with exit code $status inside $test, before the test finished (a crash or a kill)"
  fi
fi
exit "$status"

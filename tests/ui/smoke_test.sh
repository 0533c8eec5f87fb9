#!/usr/bin/env bash
# Starts the program on the virtual display with an empty library, waits for its
# window to show the home menu (the brand circle in the live colour), closes it and
# expects exit status 0.
set -u
program="$1"
probe="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export LIBGL_ALWAYS_SOFTWARE=1
"$program" &
pid=$!
"$probe" "Orvik Free" 1280 720 46D889 1200 40
probe_status=$?
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid"
  echo "the program did not end when its window closed"
  exit 1
fi
wait "$pid"
program_status=$?
echo "probe $probe_status, program $program_status"
[ "$probe_status" -eq 0 ] && [ "$program_status" -eq 0 ]

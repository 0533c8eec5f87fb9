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
# The update check at start-up must not leave the machine: a closed loopback port.
export ORVIK_CONTROL_SERVER_URL="${ORVIK_CONTROL_SERVER_URL:-http://127.0.0.1:9}"
"$program" &
pid=$!
# The limit only stops a broken start: a loaded machine drawing in software can take
# a minute or more to show the first frame.
"$probe" "Orvik Free" 1280 720 46D889 1200 240
probe_status=$?
# The window was asked to close: the program must end by itself, with status 0.
( sleep 30 && kill "$pid" 2>/dev/null ) >/dev/null 2>&1 &
watchdog=$!
wait "$pid"
program_status=$?
kill "$watchdog" 2>/dev/null
echo "probe $probe_status, program $program_status"
[ "$probe_status" -eq 0 ] && [ "$program_status" -eq 0 ]

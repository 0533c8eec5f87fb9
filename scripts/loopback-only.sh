#!/usr/bin/env bash
# Runs a command in a network namespace of its own where only loopback is up, so
# nothing it opens reaches past 127.0.0.1: a test or benchmark that needs another
# address or the machine's name service fails at once instead of reaching out.
# Usage: bash scripts/loopback-only.sh COMMAND [ARGUMENT...]
#
# Names looked up in the namespace go to a resolver on loopback, where nothing
# answers, so even a test that asks for a name that must not resolve never reaches
# the machine's own.
#
# Root makes the namespace directly. Anyone else makes it inside a user namespace
# where they are root, brings loopback up there, and runs the command in a second
# user namespace under their own user and group again, so files, Wine's prefix and
# permission checks see the same owner as outside. Where no namespace can be made
# (no unshare or ip, or the kernel refuses), it says so in one line and runs the
# command as it is.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: bash scripts/loopback-only.sh COMMAND [ARGUMENT...]" >&2
  exit 2
fi

# Set for the command in both cases below, so a test program that would run itself
# through this script (tests/support/loopback_only.cpp) knows it already does.
export ORVIK_LOOPBACK_ONLY=1

# Inside the namespace: loopback up, then the command (under our own ids again when
# the namespace was made by a user namespace).
if [ "${ORVIK_LOOPBACK_STEP:-}" = inside ]; then
  unset ORVIK_LOOPBACK_STEP
  ip link set lo up
  # A name looked up in here asks the resolver on loopback, where nothing answers, not
  # the machine's own: with no "nameserver" line the C library asks 127.0.0.1.
  if [ -e /etc/resolv.conf ] && ! mount --bind /dev/null /etc/resolv.conf 2>/dev/null; then
    echo "The name service could not be kept on loopback (mount --bind): names looked up still reach the machine's resolver, which fails at once without a network" >&2
  fi
  if [ -n "${ORVIK_LOOPBACK_IDS:-}" ]; then
    ids="$ORVIK_LOOPBACK_IDS"
    unset ORVIK_LOOPBACK_IDS
    exec unshare --user --map-user="${ids%:*}" --map-group="${ids#*:}" -- "$@"
  fi
  exec "$@"
fi

self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
if [ "$(id -u)" -eq 0 ]; then
  make=(unshare --net --mount)
else
  make=(unshare --user --map-root-user --net --mount)
  export ORVIK_LOOPBACK_IDS="$(id -u):$(id -g)"
fi
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 &&
  ORVIK_LOOPBACK_IDS= "${make[@]}" -- ip link set lo up >/dev/null 2>&1; then
  ORVIK_LOOPBACK_STEP=inside exec "${make[@]}" -- bash "$self" "$@"
fi
unset ORVIK_LOOPBACK_IDS
echo "No network namespace of its own could be made (unshare --net): running without one, so nothing stops a reach past loopback" >&2
exec "$@"

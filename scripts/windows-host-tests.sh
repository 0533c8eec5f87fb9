#!/usr/bin/env bash
# Builds the Windows host (host/windows) with mingw-w64 and runs its tests under Wine
# on a virtual X server. Usage: bash scripts/windows-host-tests.sh [BUILD_FOLDER]
# (default build-windows, under the source root when relative).
#
# The Wine prefix lives inside the build folder and is made once. One wineserver for
# the prefix stays up for the whole run, so each test program starts in well under a
# second instead of several, and so does one Wine desktop, started before any test;
# both are stopped at the end, and only ours are touched. Every test program runs
# through host/windows/tests/wine_test_run.sh, which names in one line a program that
# ended without running its test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-windows}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

# Without the cross compiler or Wine there is nothing to build or run the host with;
# scripts/install-deps.sh installs both, so a prepared machine never skips.
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "Windows host tests skipped: $tool is not installed"
    exit 0
  fi
done
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is missing: run scripts/install-deps.sh first" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root/host/windows" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/host/windows/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" >/dev/null
cmake --build "$build" -j3

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export ORVIK_WINDOWS_BUILD="$build"

# A wineserver of this prefix left from outside the virtual display would serve the
# tests' windows, which fail on it.
wineserver -k 2>/dev/null || true

xvfb-run -a -s "-screen 0 2560x1600x24" bash -s <<'INNER'
set -uo pipefail
# A prefix whose making was cut short lacks the mark and is made again.
if [ ! -f "$WINEPREFIX/.orvik-prefix-ready" ]; then
  echo "Making the Wine prefix in $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  # Unmanaged windows: a shown window managed by no window manager makes Wine wait on
  # every DestroyWindow.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.orvik-prefix-ready"
fi
wineserver -p
# Wine's own services start with the first program and keep its standard streams;
# started here on nothing, they leave ctest's pipes alone.
wine cmd /c exit 0 </dev/null >/dev/null 2>&1
# So does Wine's desktop, started by the first program with a window and ended soon
# after the last one: left alone it comes and goes between tests and holds the pipe
# of whichever test started it, so that test never sees its end of output. The holder
# brings it up here on streams of its own and keeps it until the end; the tests start
# once it says it is ready.
holder_fifo="$(mktemp -u)"
mkfifo "$holder_fifo"
wine "$ORVIK_WINDOWS_BUILD/bin/desktop_holder.exe" </dev/null >"$holder_fifo" 2>/dev/null &
ready=""
read -r ready <"$holder_fifo" || true
rm -f "$holder_fifo"
if [ "${ready%$'\r'}" != "ready" ]; then
  echo "Wine's desktop did not start: desktop_holder.exe ended before it had a window" >&2
  wineserver -k 2>/dev/null || true
  exit 1
fi
ctest --test-dir "$ORVIK_WINDOWS_BUILD" --output-on-failure -j3
status=$?
wineserver -k 2>/dev/null || true
exit $status
INNER

#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Run as root (or through sudo) on a fresh machine; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qcoro-qt6-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtcore qml6-module-qttest
  qml6-module-qt-labs-folderlistmodel qt6-declarative-dev-tools
  libmpv-dev libsqlite3-dev libssl-dev zlib1g-dev openssl ca-certificates
  libgtest-dev googletest libbenchmark-dev
  libxcb1-dev libgl1-mesa-dri fonts-dejavu-core fonts-dejavu-extra
  xvfb xauth ffmpeg
  g++-mingw-w64-x86-64-posix wine wine64
  curl
  # scripts/loopback-only.sh brings loopback up in the tests' network namespace
  iproute2 util-linux
  mpv libqt6opengl6-dev
  # scripts/stress-tests.sh keeps the CPUs busy with it while the suite runs
  stress-ng
  # wixl makes the Windows Installer package that the installer tests install under
  # Wine; msitools reads such packages back.
  msitools wixl
  # XKB requests (a held key repeats as presses alone) and XTest for the key tests
  libxcb-xkb-dev libxcb-xtest0-dev
  # Qt's own Brazilian Portuguese texts (its file dialog, standard buttons)
  qt6-translations-l10n
  # scripts/fuzz.sh builds the fuzz targets with clang and its libFuzzer and
  # sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"

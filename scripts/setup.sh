#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when any is missing.
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libxcb1-dev \
libqt6svg6 \
libgtest-dev libgmock-dev libbenchmark-dev libfast-float-dev libtinyobjloader-dev libassimp-dev libpng-dev \
clang libclang-rt-14-dev libfuzzer-14-dev \
xvfb xauth xdotool x11-utils imagemagick valgrind openbox \
python3 dpkg-dev lintian \
dbus-daemon tumbler python3-gi gir1.2-gnomedesktop-3.0 bubblewrap shared-mime-info appstream"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing:$missing"
  echo "Install them with:"
  echo "  sudo apt-get update && sudo apt-get install -y$missing"
  exit 1
fi

echo "Installing:$missing"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing

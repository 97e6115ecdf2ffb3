#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
set -euo pipefail
source "$(dirname "$0")/common.sh"
packages=(cmake ninja-build g++ pkg-config python3 zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libpugixml-dev libsndfile1-dev)
# The editor's X11 back-end (MIT-SHM, cursor hiding, monitors), and the
# virtual X server with XTest that its window tests run in.
packages+=(libxext-dev libxfixes-dev libxrandr-dev libxtst-dev xvfb xauth)
# A window manager for the editor tests that need one (a host's window it
# moves to keep on the screen).
packages+=(openbox)
# Build time only: the content tools (font baking, image-set building) and the faces they bake.
packages+=(libfreetype-dev fonts-dejavu-core fonts-dejavu-extra librsvg2-dev libpng-dev)
# With clang: its sanitizer runtimes, for scripts/test.sh.
if [ -n "$CLANG_MAJOR" ]; then packages+=("libclang-rt-$CLANG_MAJOR-dev"); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

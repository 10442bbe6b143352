#!/bin/bash
# Installs the Debian packages that building, running and testing need, when any is missing.
set -euo pipefail
PACKAGES=(cmake g++ make pkg-config libx11-dev libxext-dev libxft-dev libxtst-dev libxfixes-dev
          libgl-dev libglu1-mesa-dev libgl1-mesa-dri libjpeg62-turbo-dev libgtest-dev
          xvfb xauth xfonts-base fonts-liberation fonts-dejavu-core x11-xkb-utils xkb-data openbox x11-utils
          x11-xserver-utils
          clang-14 libclang-rt-14-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

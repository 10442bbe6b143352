#!/bin/bash
# Installs the Debian packages that building, running and testing need, when any is missing.
set -euo pipefail
PACKAGES=(cmake g++ make pkg-config libx11-dev libxext-dev libxft-dev libxtst-dev libxfixes-dev
          libgl-dev libglu1-mesa-dev libgl1-mesa-dri libjpeg62-turbo-dev libgtest-dev
          xvfb xauth xfonts-base fonts-liberation fonts-dejavu-core x11-xkb-utils xkb-data openbox x11-utils
          x11-xserver-utils locales
          clang-14 libclang-rt-14-dev)
missing=()
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The numeric reading must keep the period as its decimal mark under a locale that writes a comma;
# its test needs one such locale to exist.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "generating the de_DE.UTF-8 locale"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen --keep-existing
fi

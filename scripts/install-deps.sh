#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the tools need.
# Idempotent: only what is missing is installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libyuv-dev libx264-dev libdav1d-dev
  libopus-dev libsdl2-dev libssl-dev libpulse-dev pulseaudio libsodium-dev libsecret-1-dev
  qt6-connectivity-dev libwebrtc-audio-processing-dev
  fonts-inter
  clang libclang-rt-14-dev clang-format
  xvfb xauth x11-utils imagemagick libxtst-dev
  strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

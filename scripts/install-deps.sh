#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Quick and silent when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make python3
  libcairo2-dev libx11-dev libxext-dev libfontconfig1-dev libgtest-dev libedit-dev
  fonts-dejavu-core tzdata
  xvfb xdotool x11-utils tmux xclip
  tcl8.6 jimsh valgrind
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

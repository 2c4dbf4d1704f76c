#!/usr/bin/env bash
# Installs the Debian packages the game, its server and its tests need. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev
  librsvg2-dev librsvg2-bin libcairo2-dev libfontconfig-dev libharfbuzz-dev fonts-vlgothic fonts-wqy-microhei fonts-comfortaa
  fonts-noto-core fonts-noto-cjk fonts-symbola
  libbox2d-dev nlohmann-json3-dev libcurl4-openssl-dev libsqlite3-dev
  libcpp-httplib-dev libssl-dev openssl ca-certificates libboost-dev testssl.sh
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool libgl1-mesa-dri
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

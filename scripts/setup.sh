#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine to build, run and test Tovanel Calculator.
# Idempotent: installs only what is missing, then makes node_modules match the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libsndfile1-dev libtag1-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev python3-mutagen
  googletest libgtest-dev libbenchmark-dev
  clang-14 lld-14 libclang-rt-14-dev wasi-libc
  libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
  nodejs npm
  xvfb xauth xdg-utils openbox libxtst-dev dbus-daemon
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  desktop-file-utils appstream lintian dpkg-dev file
  time fonts-noto-color-emoji
  zsh fish python3-mido
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# node and npm may come from outside Debian's packages; do not fight them.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Re-run npm ci only when the lock file changed since the last install.
stamp=node_modules/.tovanel-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi

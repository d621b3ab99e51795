#!/usr/bin/env bash
# Installs the build into a temporary prefix, compares the tree with the expected one, validates the
# desktop entry and the AppStream data, builds the Debian package and lets lintian judge it.
# usage: check-install.sh BUILD_DIR PACKAGING_SOURCE_DIR
set -euo pipefail
build=$1
src=$2
app=com.kestronlab.tovanelcalculator.lite
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/usr" >/dev/null

expected=$(cat <<LIST
usr/bin/tovanel-calculator
usr/share/applications/$app.desktop
usr/share/doc/tovanel-calculator/changelog.gz
usr/share/doc/tovanel-calculator/copyright
$(for s in 16 22 24 32 48 64 128 256 512; do echo "usr/share/icons/hicolor/${s}x${s}/apps/$app.png"; done)
usr/share/man/man1/tovanel-calculator.1.gz
usr/share/metainfo/$app.metainfo.xml
LIST
)
# The command-line tool comes with the engine, which a build may leave out.
if [ -x "$build/engine/tovanel-bpm" ]; then
  expected=$(printf '%s\nusr/bin/tovanel-bpm\nusr/share/man/man1/tovanel-bpm.1.gz' "$expected")
  expected=$(printf '%s\nusr/share/bash-completion/completions/tovanel-bpm' "$expected")
  expected=$(printf '%s\nusr/share/zsh/vendor-completions/_tovanel-bpm' "$expected")
  expected=$(printf '%s\nusr/share/fish/vendor_completions.d/tovanel-bpm.fish' "$expected")
fi
actual=$(cd "$tmp" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "installed tree differs from the expected one:"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
  exit 1
fi
echo "installed tree: $(printf '%s\n' "$actual" | wc -l) files as expected"

desktop-file-validate "$tmp/usr/share/applications/$app.desktop"
appstreamcli validate --no-net --pedantic "$tmp/usr/share/metainfo/$app.metainfo.xml"
for s in 16 48 512; do
  file "$tmp/usr/share/icons/hicolor/${s}x${s}/apps/$app.png" | grep -q "$s x $s" ||
    { echo "icon ${s}x${s} has the wrong size"; exit 1; }
done

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null)
deb=$(ls "$tmp"/pkg/tovanel-calculator_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends"
# Linked libraries reach Depends through dpkg-shlibdeps: tovanel-bpm's decoders and TagLib too.
if [ -x "$build/engine/tovanel-bpm" ]; then
  for lib in libsndfile1 libtag1v5 libavformat libavcodec libswresample libavutil; do
    grep -q "$lib" <<<"$depends" || { echo "package does not depend on $lib"; exit 1; }
  done
fi
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "lintian: no errors"

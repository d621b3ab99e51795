#!/usr/bin/env bash
# tovanel-bpm over a music library: wall time and peak memory of the 14 tempo files with one and
# two jobs, a run over 500 files (copies of them) with files per second, and the time tagging
# takes per file. Figures come from /usr/bin/time -v; the copies live in a temporary folder.
#
#   scripts/bench-library.sh [--bin build/engine/tovanel-bpm] [--audio DIR]
# Env: TOVANEL_BPM (the tool, as --bin), TOVANEL_AUDIO_DIR (the audio folder, as --audio). The
# folder defaults to the recorded corpus, ../shared/audio, and must hold manifest.tsv and the
# files it lists.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${TOVANEL_BPM:-$ROOT/build/engine/tovanel-bpm}
AUDIO=${TOVANEL_AUDIO_DIR:-$ROOT/../shared/audio}
while (($#)); do
  case $1 in
    --audio) AUDIO=${2:?--audio needs a folder}; shift 2 ;;
    --bin) BIN=${2:?--bin needs a file}; shift 2 ;;
    *) echo "usage: scripts/bench-library.sh [--bin FILE] [--audio DIR]" >&2; exit 2 ;;
  esac
done
# Relative paths given from where the script was started, then everything from the checkout.
AUDIO=$(realpath -m "$AUDIO")
[[ $BIN == */* ]] && BIN=$(realpath -m "$BIN")
cd "$ROOT"
if [[ ! -f $AUDIO/manifest.tsv ]]; then
  echo "bench-library: no recorded corpus at $AUDIO (manifest.tsv missing); give one with --audio DIR or TOVANEL_AUDIO_DIR" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The files with a known tempo.
mapfile -t files < <(awk -F'\t' -v dir="$AUDIO" 'NR > 1 && $2 != "-" {print dir "/" $1}' "$AUDIO/manifest.tsv")

# Runs tovanel-bpm with the arguments given; prints wall seconds, CPU seconds (user + system:
# the figure that stays comparable on a busy machine) and peak resident KiB.
measure() {
  /usr/bin/time -v -o "$tmp/time" "$BIN" "$@" >"$tmp/out" 2>"$tmp/err" || true
  awk -F': ' '
    /Elapsed \(wall clock\)/ {n = split($2, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i]}
    /User time/ {cpu += $2} /System time/ {cpu += $2}
    /Maximum resident set size/ {rss = $2}
    END {print wall, cpu, rss}' "$tmp/time"
}

echo "${#files[@]} tempo files from $AUDIO"
read -r w1 c1 m1 < <(measure -j 1 "${files[@]}")
read -r w2 c2 m2 < <(measure -j 2 "${files[@]}")
echo "-j 1: ${w1} s wall, ${c1} s cpu, peak ${m1} KiB"
echo "-j 2: ${w2} s wall, ${c2} s cpu, peak ${m2} KiB (wall ratio $(awk -v a="$w2" -v b="$w1" 'BEGIN {printf "%.2f", a / b}'))"

mkdir "$tmp/library"
for ((i = 0; i < 500; i++)); do
  f=${files[i % ${#files[@]}]}
  cp "$f" "$tmp/library/$(printf '%03d' "$i")-$(basename "$f")"
done
read -r w c m < <(measure -r "$tmp/library")
echo "500 files, -j default ($(nproc) processors): ${w} s wall, ${c} s cpu, $(awk -v w="$w" 'BEGIN {printf "%.1f", 500 / w}') files/s, peak ${m} KiB"

# Tagging: the taggable files, fresh copies, with --timing for the time spent on tags alone.
mkdir "$tmp/tags"
for f in "${files[@]}"; do
  case $f in *.mp3 | *.flac | *.ogg) for k in 1 2 3; do cp "$f" "$tmp/tags/$k-$(basename "$f")"; done ;; esac
done
chmod u+w "$tmp"/tags/*
"$BIN" -r -j 1 --write-tags --timing "$tmp/tags" >/dev/null 2>"$tmp/tagtimes" || true
awk '/, tags / {n++; s += $(NF - 1)} END {printf "tagging: %d files, %.1f ms per file on average\n", n, 1000 * s / n}' "$tmp/tagtimes"

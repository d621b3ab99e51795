#!/usr/bin/env bash
# tovanel-bpm on long files (DJ mixes, live sets): wall time, CPU time and peak memory of one
# file with -j 1, the median of RUNS runs, beside the time decoding alone takes (the same blocks
# mixed to mono, nothing analysed). The files are long mixes written by tovanel-make-long-audio,
# kept in a folder of their own between runs (they take minutes to write).
#
#   scripts/bench-long-files.sh [DIR]     (default: a folder under the system's temporary one)
# Env: RUNS (default 3), LENGTHS (seconds, default "600 3600 7200 10800"), FORMATS (default
# "flac mp3"; also wav, ogg, opus, and aac or alac for M4A files, which are encoded from a WAV
# mix with the ffmpeg program: apt-get install ffmpeg), BUILD (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
DIR=${1:-${TMPDIR:-/tmp}/tovanel-long-files}
RUNS=${RUNS:-3}
LENGTHS=${LENGTHS:-600 3600 7200 10800}
FORMATS=${FORMATS:-flac mp3}
cmake --build "$BUILD" --target tovanel-bpm tovanel-make-long-audio tovanel-decode-bench >/dev/null
mkdir -p "$DIR"

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Wall seconds, CPU seconds (user + system) and peak resident MiB of one command.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$DIR/time" "$@" >/dev/null 2>&1
  awk '{printf "%s %.2f %.1f\n", $1, $2 + $3, $4 / 1024}' "$DIR/time"
}

printf '| file | length | tovanel-bpm wall | CPU | peak memory | decoding alone (wall, CPU) | wall / decoding |\n'
printf '|---|---|---|---|---|---|---|\n'
for seconds in $LENGTHS; do
  for format in $FORMATS; do
    file="$DIR/mix_$seconds.$format"
    case $format in
      aac | alac)
        file="$DIR/mix_$seconds.$format.m4a"
        if [ ! -s "$file" ]; then
          wav="$DIR/mix_$seconds.wav"
          [ -s "$wav" ] || "$BUILD/tests/fixtures/tovanel-make-long-audio" "$wav" "$seconds" 44100 2
          bitrate=()
          [ "$format" = aac ] && bitrate=(-b:a 256k)
          ffmpeg -v error -y -i "$wav" -c:a "$format" "${bitrate[@]}" "$file.part.m4a"
          mv "$file.part.m4a" "$file"
        fi
        ;;
      *) [ -s "$file" ] || "$BUILD/tests/fixtures/tovanel-make-long-audio" "$file" "$seconds" 44100 2 ;;
    esac
    : >"$DIR/runs"
    : >"$DIR/decodes"
    for ((i = 0; i < RUNS; i++)); do
      measure "$BUILD/engine/tovanel-bpm" -j 1 --json "$file" >>"$DIR/runs"
      measure "$BUILD/engine/bench/tovanel-decode-bench" "$file" >>"$DIR/decodes"
    done
    wall=$(cut -d' ' -f1 "$DIR/runs" | median)
    cpu=$(cut -d' ' -f2 "$DIR/runs" | median)
    mem=$(cut -d' ' -f3 "$DIR/runs" | median)
    dwall=$(cut -d' ' -f1 "$DIR/decodes" | median)
    dcpu=$(cut -d' ' -f2 "$DIR/decodes" | median)
    printf '| %s | %s min | %s s | %s s | %s MiB | %s s, %s s | %.2f |\n' "$(basename "$file")" \
      "$((seconds / 60))" "$wall" "$cpu" "$mem" "$dwall" "$dcpu" "$(awk -v a="$wall" -v b="$dwall" 'BEGIN {print a / b}')"
  done
done

#!/usr/bin/env bash
# tovanel-bpm --write-tags killed (SIGKILL) at random moments, round after round, over a folder of
# every taggable container: after each kill no file may be damaged (its audio, decoded by ffmpeg,
# is what it was); the next run, left to finish, must tag every file and leave no hidden copy
# behind, whatever the killed one left. Prints one line per round and a summary; exits 1 on any
# damaged file or copy left after a finished run.
#
#   scripts/killed-tag-runs.sh [--bin build/engine/tovanel-bpm] [--rounds N] [--copies N] [--jobs N]
# Needs ffmpeg (apt-get install ffmpeg) to make the files and to check their audio.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${TOVANEL_BPM:-$ROOT/build/engine/tovanel-bpm}
ROUNDS=40 COPIES=4 JOBS=8
while (($#)); do
  case $1 in
    --bin) BIN=${2:?--bin needs a file}; shift 2 ;;
    --rounds) ROUNDS=${2:?--rounds needs a number}; shift 2 ;;
    --copies) COPIES=${2:?--copies needs a number}; shift 2 ;;
    --jobs) JOBS=${2:?--jobs needs a number}; shift 2 ;;
    *) echo "usage: scripts/killed-tag-runs.sh [--bin FILE] [--rounds N] [--copies N] [--jobs N]" >&2; exit 2 ;;
  esac
done
BIN=$(realpath -m "$BIN")
command -v ffmpeg >/dev/null || { echo "killed-tag-runs: needs ffmpeg (apt-get install ffmpeg)" >&2; exit 2; }
[[ -x $BIN ]] || { echo "killed-tag-runs: no tovanel-bpm at $BIN (build first)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=lib/tag-test-files.sh
source "$ROOT/scripts/lib/tag-test-files.sh"
mkdir "$tmp/src" "$tmp/music"
make_tag_test_files "$tmp/src" 8
declare -A want=()
for file in "$tmp/src"/*; do
  name=$(basename "$file")
  for ((i = 0; i < COPIES; i++)); do
    cp "$file" "$tmp/music/$i-$name"
    want[$i-$name]=$(audio_md5 "$file")
  done
done
files=${#want[@]}

# How long a whole run takes: the kills fall anywhere within it.
start=$(date +%s%N)
"$BIN" -r -j "$JOBS" --write-tags "$tmp/music" >/dev/null 2>&1
run_ms=$((($(date +%s%N) - start) / 1000000))
echo "$files files, a whole run takes $run_ms ms; killing at random moments within it"

damaged=0 left_by_kills=0 left_after=0 failed_after=0
for ((round = 1; round <= ROUNDS; round++)); do
  delay_ms=$((RANDOM % (run_ms + 1)))
  "$BIN" -r -j "$JOBS" --write-tags "$tmp/music" >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  bad=0
  for name in "${!want[@]}"; do
    [[ $(audio_md5 "$tmp/music/$name") == "${want[$name]}" ]] || { bad=$((bad + 1)); echo "  damaged: $name"; }
  done
  left=$(find "$tmp/music" -maxdepth 1 -name '.tovanel-tags-*' | wc -l)
  # The next run, left to finish.
  if ! out=$("$BIN" -r -j "$JOBS" --write-tags "$tmp/music" 2>&1 >/dev/null) ||
    ! grep -q "tags written to $files files" <<<"$out"; then
    failed_after=$((failed_after + 1))
    echo "  the next run did not tag every file: $(tail -1 <<<"$out")"
  fi
  after=$(find "$tmp/music" -maxdepth 1 -name '.tovanel-tags-*' | wc -l)
  damaged=$((damaged + bad)) left_by_kills=$((left_by_kills + left)) left_after=$((left_after + after))
  printf 'round %3d: killed after %5d ms; damaged %d; copies left by the kill %d; after the next run %d\n' \
    "$round" "$delay_ms" "$bad" "$left" "$after"
done
echo
echo "rounds: $ROUNDS; damaged files: $damaged; copies left by kills: $left_by_kills;" \
  "copies left after the next run: $left_after; next runs that did not tag every file: $failed_after"
((damaged == 0 && left_after == 0 && failed_after == 0))

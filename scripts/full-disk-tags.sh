#!/usr/bin/env bash
# tovanel-bpm --write-tags on a file system that is nearly full: every container (MP3 with and
# without tags, FLAC, Ogg Vorbis, Ogg Opus, M4A with AAC and Apple Lossless), with the free space
# from 0 to 64 KiB beyond one copy of the file, on a small tmpfs and (where loop devices work) a
# small ext4. Each run must either tag the file with its audio unchanged or leave it byte for
# byte as it was and name the cause; no hidden copy may stay behind. Prints one line per run and
# a summary; exits 1 on any damaged file or leftover copy.
#
#   sudo scripts/full-disk-tags.sh [--bin build/engine/tovanel-bpm] [--step BYTES] [--max BYTES]
# (free space beyond one copy from 0 to --max, 65536 by default, in steps of --step, 4096)
# Needs root (it mounts file systems) and ffmpeg (apt-get install ffmpeg): ffmpeg makes the test
# files from a synthesised signal and is the independent decoder that checks the audio.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${TOVANEL_BPM:-$ROOT/build/engine/tovanel-bpm}
STEP=4096 MAX=65536
while (($#)); do
  case $1 in
    --bin) BIN=${2:?--bin needs a file}; shift 2 ;;
    --step) STEP=${2:?--step needs a number of bytes}; shift 2 ;;
    --max) MAX=${2:?--max needs a number of bytes}; shift 2 ;;
    *) echo "usage: scripts/full-disk-tags.sh [--bin FILE] [--step BYTES] [--max BYTES]" >&2; exit 2 ;;
  esac
done
BIN=$(realpath -m "$BIN")
[[ $(id -u) == 0 ]] || { echo "full-disk-tags: needs root to mount small file systems" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "full-disk-tags: needs ffmpeg (apt-get install ffmpeg)" >&2; exit 2; }
[[ -x $BIN ]] || { echo "full-disk-tags: no tovanel-bpm at $BIN (build first)" >&2; exit 2; }

tmp=$(mktemp -d)
mnt=$tmp/mnt
loopdev=
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n $loopdev ]] && losetup -d "$loopdev" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/src" "$mnt"

src=$tmp/src
# shellcheck source=lib/tag-test-files.sh
source "$ROOT/scripts/lib/tag-test-files.sh"
make_tag_test_files "$src" 20

damaged=0 leftovers=0 tagged=0 failed=0
declare -A causes=()

# mount_fs KIND SIZE_KIB: a fresh, empty file system of that kind at $mnt.
mount_fs() {
  case $1 in
    tmpfs) mount -t tmpfs -o "size=${2}k" tovanel-full-disk "$mnt" ;;
    ext4)
      truncate -s "${2}k" "$tmp/ext4.img"
      mkfs.ext4 -q -F -m 0 -O ^has_journal "$tmp/ext4.img"
      loopdev=$(losetup --find --show "$tmp/ext4.img")
      mount "$loopdev" "$mnt" ;;
  esac
}
unmount_fs() {
  umount "$mnt"
  if [[ -n $loopdev ]]; then losetup -d "$loopdev"; loopdev=; rm -f "$tmp/ext4.img"; fi
}

kinds=(tmpfs)
if command -v mkfs.ext4 >/dev/null && command -v losetup >/dev/null &&
  truncate -s 4m "$tmp/probe.img" && mkfs.ext4 -q -F "$tmp/probe.img" &&
  probe=$(losetup --find --show "$tmp/probe.img" 2>/dev/null); then
  losetup -d "$probe"
  kinds+=(ext4)
else
  echo "full-disk-tags: no loop devices here; tmpfs only"
fi
rm -f "$tmp/probe.img"

printf '%-6s %-11s %7s %9s  %s\n' fs file size beyond outcome
for kind in "${kinds[@]}"; do
  for file in "$src"/*; do
    name=$(basename "$file")
    size=$(stat -c %s "$file")
    want=$(audio_md5 "$file")
    for ((beyond = 0; beyond <= MAX; beyond += STEP)); do
      mount_fs "$kind" $(((2 * size + 65536) / 1024 + 2048))
      cp "$file" "$mnt/$name"
      sync
      free=$(($(stat -f -c '%a * %S' "$mnt")))
      fill=$((free - size - beyond))
      if ((fill > 0)); then
        # What fits of the filler: a file system's own blocks make the last bytes uncertain.
        head -c "$fill" /dev/zero >"$mnt/filler" 2>/dev/null || true
        sync
      fi
      out=$("$BIN" --write-tags "$mnt/$name" 2>&1 >/dev/null) && status=0 || status=$?
      left=$(find "$mnt" -maxdepth 1 -name '.tovanel-tags-*' | wc -l)
      leftovers=$((leftovers + left))
      if ((status == 0)) && grep -q 'tags written to 1 file' <<<"$out"; then
        if [[ $(audio_md5 "$mnt/$name") == "$want" ]]; then
          outcome="tagged"; tagged=$((tagged + 1))
        else
          outcome="DAMAGED: tagged but the audio differs"; damaged=$((damaged + 1))
        fi
      elif cause=$(grep -o 'tags not written: .*' <<<"$out"); then
        if cmp -s "$file" "$mnt/$name"; then
          outcome="failed, file unchanged: ${cause#tags not written: }"; failed=$((failed + 1))
          causes[${cause#tags not written: }]=1
        else
          outcome="DAMAGED: failed and the file changed"; damaged=$((damaged + 1))
        fi
      else
        outcome="UNEXPECTED (exit $status): $(tr '\n' ' ' <<<"$out")"; damaged=$((damaged + 1))
      fi
      ((left == 0)) || outcome+=" + $left copies left behind"
      printf '%-6s %-11s %7d %9d  %s\n' "$kind" "$name" "$size" "$beyond" "$outcome"
      unmount_fs
    done
  done
done
echo
echo "runs: $((tagged + failed + damaged)); tagged: $tagged; failed with the file unchanged: $failed;" \
  "damaged: $damaged; copies left behind: $leftovers"
for cause in "${!causes[@]}"; do echo "  cause named: $cause"; done
((damaged == 0 && leftovers == 0))

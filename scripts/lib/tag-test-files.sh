# Sourced by the tag-safety scripts: make_tag_test_files DIR SECONDS writes one file per taggable
# container into DIR, made by ffmpeg from a synthesised signal (clicks over noise): bare.mp3 (no
# tags, no index frame), tagged.mp3 (ID3v2.3 and ID3v1), song.flac, song.ogg, song.opus, song.m4a
# (AAC, index before the audio) and lossless.m4a (Apple Lossless, index after the audio).
# audio_md5 FILE prints the MD5 of the decoded audio, from ffmpeg: a decoder independent of ours.
make_tag_test_files() {
  local dir=$1 seconds=$2
  ffmpeg -v error -f lavfi \
    -i "aevalsrc='0.6*sin(2*PI*440*t)*exp(-40*mod(t,0.47))+0.02*(random(0)-0.5)':s=44100:d=$seconds" \
    -ac 2 "$dir/clicks.wav"
  ffmpeg -v error -i "$dir/clicks.wav" -c:a libmp3lame -b:a 128k -write_id3v1 0 -id3v2_version 0 \
    -write_xing 0 "$dir/bare.mp3"
  ffmpeg -v error -i "$dir/clicks.wav" -c:a libmp3lame -q:a 4 -metadata title="Night Drive" \
    -metadata artist="Kella" -id3v2_version 3 -write_id3v1 1 "$dir/tagged.mp3"
  ffmpeg -v error -i "$dir/clicks.wav" -metadata title="Night Drive" "$dir/song.flac"
  ffmpeg -v error -i "$dir/clicks.wav" -c:a libvorbis -metadata title="Night Drive" "$dir/song.ogg"
  ffmpeg -v error -i "$dir/clicks.wav" -c:a libopus -metadata title="Night Drive" "$dir/song.opus"
  ffmpeg -v error -i "$dir/clicks.wav" -c:a aac -movflags +faststart -metadata title="Night Drive" \
    "$dir/song.m4a"
  ffmpeg -v error -i "$dir/clicks.wav" -c:a alac -metadata title="Night Drive" "$dir/lossless.m4a"
  rm "$dir/clicks.wav"
}

audio_md5() { ffmpeg -v error -i "$1" -map 0:a -f md5 - 2>/dev/null; }

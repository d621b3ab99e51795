"""tovanel-bpm on M4A files (AAC and Apple Lossless): analysis, --write-tags read back with an
independent reader (mutagen), the audio and every other atom kept, and cut files.

usage: m4a_files_test.py MAKE_M4A_FIXTURES TOVANEL_BPM   (needs python3-mutagen)
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm

MAKE_FIXTURES, TOVANEL_BPM = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

# The generator's files: known tempo, known key and its short form in tags.
SONGS = {
    "song_aac_96.m4a": {"codec": "mp4a.40.2", "bpm": 96, "key": "D# minor", "short": "D#m"},
    "song_alac_120.m4a": {"codec": "alac", "bpm": 120, "key": "F# major", "short": "F#"},
}
KEY_ATOM = "----:com.apple.iTunes:initialkey"


def run(*args):
    return subprocess.run([TOVANEL_BPM, *args], capture_output=True, text=True, timeout=120)


def boxes(data, start, end):
    """(type, payload start, payload end) of each MP4 box in data[start:end]."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            raise ValueError(f"bad box at {at}")
        yield kind.decode("latin-1"), at + header, at + size
        at += size


def audio_layout(path):
    """The audio as stored: the mdat payload, and where each chunk starts within it. A rewrite
    that moves the audio without fixing the index, or changes a byte of it, shows here."""
    with open(path, "rb") as f:
        data = f.read()
    top = {kind: (s, e) for kind, s, e in boxes(data, 0, len(data))}
    mdat_start, mdat_end = top["mdat"]
    offsets = []

    def walk(start, end):
        for kind, s, e in boxes(data, start, end):
            if kind in ("trak", "mdia", "minf", "stbl"):
                walk(s, e)
            elif kind in ("stco", "co64"):
                count = struct.unpack(">I", data[s + 4:s + 8])[0]
                wide = kind == "co64"
                fmt, step = (">Q", 8) if wide else (">I", 4)
                for i in range(count):
                    at = s + 8 + i * step
                    offsets.append(struct.unpack(fmt, data[at:at + step])[0] - mdat_start)

    moov_start, moov_end = top["moov"]
    walk(moov_start, moov_end)
    if not offsets:
        raise ValueError(f"{path}: no chunk offsets")
    return data[mdat_start:mdat_end], offsets


class M4aFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tovanel-m4a-")
        subprocess.run([MAKE_FIXTURES, cls.dir], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def copy(self, name, folder, as_name=None):
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, as_name or name)
        shutil.copyfile(os.path.join(self.dir, name), target)
        return target

    def test_analysed_with_tempo_key_and_loop_length(self):
        paths = [os.path.join(self.dir, name) for name in SONGS]
        out = run("--json", *paths)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stderr.strip().splitlines(), ["tovanel-bpm: 2 of 2 files analysed"])
        for line, name in zip(out.stdout.splitlines(), SONGS):
            song, result = SONGS[name], json.loads(line)
            self.assertEqual(MP4(os.path.join(self.dir, name)).info.codec, song["codec"])
            self.assertAlmostEqual(result["bpm"], song["bpm"], delta=0.05, msg=name)
            self.assertEqual(result["key"]["name"], song["key"], name)
            # Whole bars only when the encoder's padding is left out of the length.
            self.assertIsNotNone(result["snapped"], name)

    def test_gapless_note_gives_the_length_without_an_edit_list(self):
        path = self.copy("song_aac_96_noedit.m4a", os.path.join(self.dir, "gapless"))
        tags = MP4(path)
        # Encoder delay 1024, the song's 20 s at 44.1 kHz (882000 = 0xD7550) and what pads it out.
        frames = MP4(os.path.join(self.dir, "song_aac_96_noedit.m4a")).info.length * 44100
        padding = round(frames) - 1024 - 882000
        note = f" 00000000 00000400 {padding:08X} 00000000000D7550" + " 00000000" * 8
        tags["----:com.apple.iTunes:iTunSMPB"] = [MP4FreeForm(note.encode())]
        tags.save()
        result = json.loads(run("--json", path).stdout)
        self.assertAlmostEqual(result["bpm"], 96, delta=0.05)
        self.assertEqual(result["snapped"], {"beats": 32, "bars": 8})

    def test_tags_written_and_everything_else_kept(self):
        folder = os.path.join(self.dir, "tagged", "Album")
        for name in SONGS:
            path = self.copy(name, folder)
            tags = MP4(path)
            # What a library's files carry besides: cover art, a comment, a free-form atom.
            tags["covr"] = [MP4Cover(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 300,
                                     MP4Cover.FORMAT_PNG)]
            tags["\xa9cmt"] = ["kept as it was"]
            tags["----:com.apple.iTunes:MOOD"] = [MP4FreeForm(b"calm")]
            tags.save()
        # The ALAC file also under a name in capitals: the folder walk takes it.
        os.rename(os.path.join(folder, "song_alac_120.m4a"), os.path.join(folder, "Song.M4A"))
        names = {"song_aac_96.m4a": "song_aac_96.m4a", "Song.M4A": "song_alac_120.m4a"}
        before = {}
        for name in names:
            path = os.path.join(folder, name)
            before[name] = (dict(MP4(path).tags), audio_layout(path), run("--json", path).stdout)

        out = run("-r", "--write-tags", os.path.join(self.dir, "tagged"))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("tags written to 2 files", out.stderr)

        for name, source in names.items():
            path = os.path.join(folder, name)
            song = SONGS[source]
            tags = dict(MP4(path).tags)
            self.assertEqual(tags.pop("tmpo"), [song["bpm"]], name)
            self.assertEqual(tags.pop(KEY_ATOM), [song["short"].encode()], name)
            self.assertEqual(tags, before[name][0], name)
            self.assertEqual(audio_layout(path), before[name][1], name)
            # And it still decodes to the same analysis.
            self.assertEqual(run("--json", path).stdout, before[name][2], name)

        # A second run replaces the values instead of adding to them.
        again = run("--write-tags", os.path.join(folder, "song_aac_96.m4a"))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(MP4(os.path.join(folder, "song_aac_96.m4a"))[KEY_ATOM], [b"D#m"])

    def test_cut_files_get_one_line(self):
        folder = os.path.join(self.dir, "cut")
        cases = [
            # Index first, audio cut at 40%: analysed as far as it decodes, with a note.
            ("song_aac_96.m4a", 0.4, 0,
             r": truncated or damaged: [78]\.\d+ s of the 20\.0 s its header declares decode; "
             r"analysed as far as it decodes$"),
            # Index after the audio, cut away with it: nothing to decode.
            ("song_alac_120.m4a", 0.5, 1, r": error: Damaged audio file: its header cannot be read$"),
            # Only the first bytes.
            ("song_aac_96.m4a", 0.002, 1, r": error: Damaged audio file: its header cannot be read$"),
        ]
        for name, keep, status, message in cases:
            with self.subTest(name=name, keep=keep):
                path = self.copy(name, folder, f"{keep}_{name}")
                with open(path, "r+b") as f:
                    f.truncate(int(os.path.getsize(path) * keep))
                out = run(path)
                self.assertEqual(out.returncode, status, out.stderr)
                lines = out.stderr.splitlines() + out.stdout.splitlines()
                self.assertTrue(any(re.search(message, line) for line in lines), lines)
                # Nothing from the decoding library: our lines, each naming the file or the run.
                for line in out.stderr.splitlines():
                    self.assertTrue(line.startswith((path, "tovanel-bpm:")), line)


if __name__ == "__main__":
    unittest.main(verbosity=2)

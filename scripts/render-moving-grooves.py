#!/usr/bin/python3
"""Grooves whose tempo moves, and steady ones, with their true beat times.

Each groove is written as an MMA song (a style from MMA's library, a chord progression, tempo
commands) and turned into MIDI by `mma`. The true beat times are read from the MIDI file MMA
writes: every quarter-note tick, through the file's own tempo map. The synthesiser then plays a
copy of that file with every event moved to its time in seconds under one fixed tempo (a tick is
half a millisecond): a player that snaps each tempo change to its own clock would otherwise fall
behind the tempo map by a little at every change, tens of milliseconds over a drifting song.

Kinds:
  steady  one tempo throughout (some with humanised timing)
  ramp    a steady start, a gradual change of 5-14 % over several bars, often back again
  drift   a new tempo every bar or two, a random walk of about 1-2 % a step within +-7 %
(MMA keeps whole BPM)
  rit     steady, then a ritardando of 10-20 % over the last bars

Writes DIR/NAME.wav, DIR/NAME.beats (one time in seconds per line) and DIR/manifest.tsv (name,
kind, style, first, lowest and highest tempo of the truth). Audio goes to DIR only.

  /usr/bin/python3 scripts/render-moving-grooves.py [DIR] [--count N] [--seed S]
Needs: apt-get install mma fluidsynth fluid-soundfont-gm python3-mido
"""

import argparse
import os
import random
import subprocess
import sys

import mido

STYLES = ['8Beat', 'BasicRock', '50sRock', 'SoftRock', 'BossaNova', 'BvFunk', 'Rhumba', 'Ska',
          'PopBallad', 'CountrySwing', 'Twist', 'JazzRock', 'Zydeco', 'Strut', 'Folk', 'Samba']
CHORDS = [['C', 'Am', 'F', 'G'], ['Dm', 'G', 'C', 'C'], ['Em', 'C', 'D', 'G'],
          ['A', 'F#m', 'D', 'E'], ['F', 'Bb', 'C', 'F']]
SOUNDFONTS = ['/usr/share/sounds/sf2/FluidR3_GM.sf2', '/usr/share/sounds/sf2/default-GM.sf2']
KINDS = ['steady', 'ramp', 'drift', 'rit']


def song(rng, kind, style, bpm, bars):
    """The MMA text of one groove."""
    lines = [f'Tempo {bpm:.0f}', f'Groove {style}']
    if rng.random() < 0.6:
        # Humanised playing: every track's notes a few ticks early or late.
        lines.append(f'AllTracks RTime {rng.randint(3, 10)}')
    progression = rng.choice(CHORDS)
    # Tempo commands by bar: "Tempo NEW BEATS" steps the tempo once a beat over BEATS beats.
    changes = {}
    if kind == 'ramp':
        start = rng.randint(6, 12)
        length = rng.randint(6, 16)
        target = bpm * (1 + rng.choice([-1, 1]) * rng.uniform(0.05, 0.14))
        changes[start] = (target, 4 * length)
        if rng.random() < 0.5 and start + length + 8 < bars:
            back = start + length + rng.randint(2, 6)
            changes[back] = (bpm, 4 * rng.randint(4, 10))
    elif kind == 'drift':
        tempo = bpm
        bar = rng.randint(2, 4)
        while bar < bars:
            tempo = min(bpm * 1.07, max(bpm * 0.93, tempo * (1 + rng.gauss(0, 0.015))))
            changes[bar] = (tempo, 4)
            bar += rng.randint(1, 2)
    elif kind == 'rit':
        length = rng.randint(4, 8)
        changes[bars - length] = (bpm * (1 - rng.uniform(0.10, 0.20)), 4 * length)
    for bar in range(1, bars + 1):
        if bar in changes:
            target, beats = changes[bar]
            lines.append(f'Tempo {target:.0f} {beats}')
        lines.append(f'{bar} {progression[(bar - 1) % len(progression)]}')
    return '\n'.join(lines) + '\n'


def seconds_of(mid):
    """A function from a tick of `mid` to seconds through its tempo map (merged over tracks)."""
    ppq = mid.ticks_per_beat
    tempos = []
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == 'set_tempo':
                tempos.append((tick, msg.tempo))
    tempos.sort(key=lambda t: t[0])
    if not tempos or tempos[0][0] != 0:
        tempos.insert(0, (0, 500000))
    starts = [0.0]  # seconds at each tempo change
    for (t0, tempo), (t1, _) in zip(tempos, tempos[1:]):
        starts.append(starts[-1] + (t1 - t0) * tempo / 1e6 / ppq)

    def seconds(tick):
        i = max(k for k in range(len(tempos)) if tempos[k][0] <= tick)
        return starts[i] + (tick - tempos[i][0]) * tempos[i][1] / 1e6 / ppq
    return seconds


def fixed_tempo_copy(midi_path, out_path):
    """The MIDI file with every event at its time in seconds under one tempo: 120 BPM, 960 ticks
    a beat, so a tick is about half a millisecond."""
    mid = mido.MidiFile(midi_path)
    seconds = seconds_of(mid)
    out = mido.MidiFile(type=mid.type, ticks_per_beat=960)
    for track in mid.tracks:
        events, tick = [], 0
        for msg in track:
            tick += msg.time
            if msg.type != 'set_tempo':
                events.append((round(seconds(tick) * 1920), msg))
        copy = mido.MidiTrack()
        if not out.tracks:
            copy.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
        at = 0
        for when, msg in events:
            copy.append(msg.copy(time=max(0, when - at)))
            at = max(at, when)
        out.tracks.append(copy)
    out.save(out_path)


def beat_times(midi_path, bars):
    """Seconds of every quarter-note tick of the first `bars` bars of 4/4, through the tempo map."""
    mid = mido.MidiFile(midi_path)
    ppq = mid.ticks_per_beat
    tempos = []  # (tick, microseconds per quarter)
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == 'set_tempo':
                tempos.append((tick, msg.tempo))
    tempos.sort(key=lambda t: t[0])
    if not tempos or tempos[0][0] != 0:
        tempos.insert(0, (0, 500000))
    times = []
    seconds, at, tempo, next_change = 0.0, 0, tempos[0][1], 1
    for beat in range(4 * bars):
        tick = beat * ppq
        while next_change < len(tempos) and tempos[next_change][0] <= tick:
            change_tick, change_tempo = tempos[next_change]
            seconds += (change_tick - at) * tempo / 1e6 / ppq
            at, tempo = change_tick, change_tempo
            next_change += 1
        times.append(seconds + (tick - at) * tempo / 1e6 / ppq)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('dir', nargs='?', default='/tmp/tovanel-moving-grooves')
    parser.add_argument('--count', type=int, default=20, help='grooves of each kind')
    parser.add_argument('--seed', type=int, default=31)
    args = parser.parse_args()
    soundfont = next((f for f in SOUNDFONTS if os.path.exists(f)), None)
    if not soundfont:
        sys.exit('render-moving-grooves: no General MIDI sound font (apt-get install fluid-soundfont-gm)')
    os.makedirs(args.dir, exist_ok=True)
    rng = random.Random(args.seed)
    rows = []
    for kind in KINDS:
        count = args.count if kind in ('steady', 'drift', 'ramp') else max(1, args.count // 2)
        for i in range(count):
            style = rng.choice(STYLES)
            bpm = rng.uniform(80, 160)
            bars = rng.randint(32, 48)
            name = f'{kind}{i:02d}_{style.lower()}_{round(bpm)}'
            base = os.path.join(args.dir, name)
            with open(base + '.mma', 'w') as f:
                f.write(song(rng, kind, style, bpm, bars))
            subprocess.run(['mma', base + '.mma', '-f', base + '.mid'], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            fixed_tempo_copy(base + '.mid', base + '.fixed.mid')
            subprocess.run(['fluidsynth', '-ni', '-g', '0.8', '-r', '44100', '-F', base + '.wav',
                            soundfont, base + '.fixed.mid'], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times = beat_times(base + '.mid', bars)
            with open(base + '.beats', 'w') as f:
                f.write(''.join(f'{t:.6f}\n' for t in times))
            local = [60 / (b - a) for a, b in zip(times, times[1:])]
            rows.append((name, kind, style, local[0], min(local), max(local)))
            print(f'{name}: {kind} {min(local):.1f}-{max(local):.1f} BPM', file=sys.stderr)
    with open(os.path.join(args.dir, 'manifest.tsv'), 'w') as f:
        f.write('name\tkind\tstyle\tfirst\tlow\thigh\n')
        for row in rows:
            f.write('%s\t%s\t%s\t%.2f\t%.2f\t%.2f\n' % row)


if __name__ == '__main__':
    main()

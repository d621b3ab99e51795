#!/usr/bin/python3
"""How well tovanel-bpm's beat map follows grooves whose tempo moves, against their true beats.

Reads the renders of scripts/render-moving-grooves.py (DIR/manifest.tsv, NAME.wav, NAME.beats),
analyses each with `tovanel-bpm --json --beats`, and gives per kind of groove: the beat F-measure
(70 ms window) of the beat map and of the single grid (bpm, beatOffset) over the same span, and
the verdict's hits (varies for a moving tempo) and false alarms (varies for a steady one).

  /usr/bin/python3 scripts/eval-beats.py [DIR] [--bin build/engine/tovanel-bpm] [--list]
"""

import argparse
import json
import os
import subprocess
import sys
from collections import defaultdict

WINDOW = 0.070


def f_measure(estimated, truth, window=WINDOW):
    """Beat F-measure: each true beat matched to at most one estimate within the window."""
    if not estimated or not truth:
        return 0.0
    hits, i = 0, 0
    for t in truth:
        while i < len(estimated) and estimated[i] < t - window:
            i += 1
        if i < len(estimated) and abs(estimated[i] - t) <= window:
            hits += 1
            i += 1
    precision = hits / len(estimated)
    recall = hits / len(truth)
    return 0.0 if hits == 0 else 2 * precision * recall / (precision + recall)


def within(beats, truth):
    """The beats that lie within half a beat of the true beats' span."""
    half = (truth[-1] - truth[0]) / max(1, len(truth) - 1) / 2
    return [b for b in beats if truth[0] - half <= b <= truth[-1] + half]


def grid(bpm, offset, truth):
    period = 60 / bpm
    first = round((truth[0] - offset) / period) - 1
    last = round((truth[-1] - offset) / period) + 1
    return within([offset + m * period for m in range(first, last + 1)], truth)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('dir', nargs='?', default='/tmp/tovanel-moving-grooves')
    parser.add_argument('--bin', default=os.path.join(os.path.dirname(__file__), '..', 'build', 'engine', 'tovanel-bpm'))
    parser.add_argument('--list', action='store_true', help='one line per groove')
    args = parser.parse_args()
    with open(os.path.join(args.dir, 'manifest.tsv')) as f:
        rows = [line.rstrip('\n').split('\t') for line in f][1:]
    files = [os.path.join(args.dir, r[0] + '.wav') for r in rows]
    out = subprocess.run([args.bin, '--json', '--beats', *files], capture_output=True, text=True)
    results = {}
    for line in out.stdout.splitlines():
        record = json.loads(line)
        results[os.path.basename(record['file'])[:-4]] = record
    stats = defaultdict(lambda: {'n': 0, 'map': 0.0, 'grid': 0.0, 'varies': 0,
                                 'level': 0, 'levelMap': 0.0, 'levelGrid': 0.0, 'bars': 0})
    for name, kind, style, first, low, high in rows:
        with open(os.path.join(args.dir, name + '.beats')) as f:
            truth = [float(x) for x in f]
        r = results.get(name)
        if not r or 'error' in r:
            print(f'{name}: {r and r.get("error")}', file=sys.stderr)
            continue
        fm = f_measure(within(r['beats'], truth), truth)
        fg = f_measure(grid(r['bpm'], r['beatOffset'], truth), truth)
        v = r['variation']
        s = stats[kind]
        s['n'] += 1
        s['map'] += fm
        s['grid'] += fg
        s['varies'] += v['verdict'] == 'varies'
        # At the groove's own metrical level: the answer within 4 % of the true tempos' middle.
        middle = sorted(60 / (b - a) for a, b in zip(truth, truth[1:]))[len(truth) // 2]
        if abs(r['bpm'] / middle - 1) < 0.04 or float(low) * 0.98 <= r['bpm'] <= float(high) * 1.02:
            s['level'] += 1
            s['levelMap'] += fm
            s['levelGrid'] += fg
            # MMA's bars start at tick 0: the map's bars should start on every fourth true beat.
            if r['tempoMap']:
                first = r['tempoMap'][0]['time']
                nearest = min(range(len(truth)), key=lambda i: abs(truth[i] - first))
                s['bars'] += abs(truth[nearest] - first) < WINDOW and nearest % 4 == 0
        if args.list:
            print(f'{name:32} {kind:6} true {float(low):6.1f}-{float(high):6.1f}  bpm {r["bpm"]:7.2f}  '
                  f'map F {fm:.3f}  grid F {fg:.3f}  {v["verdict"]:6} {v["low"]:.1f}-{v["high"]:.1f} '
                  f'spread {v["spreadPercent"]:.1f} % drift {v["driftMs"]:.0f} ms')
    print('| kind | grooves | beat map F | single grid F | verdict "varies" | at the groove\'s level | '
          'beat map F there | single grid F there | bars on the downbeat there |')
    print('|---|---|---|---|---|---|---|---|---|')
    for kind, s in stats.items():
        n, m = s['n'], max(1, s['level'])
        print(f'| {kind} | {n} | {s["map"] / n:.3f} | {s["grid"] / n:.3f} | {s["varies"]} of {n} | '
              f'{s["level"]} | {s["levelMap"] / m:.3f} | {s["levelGrid"] / m:.3f} | {s["bars"]} of {s["level"]} |')


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Reads tovanel-bpm's exports back with readers of their own, for tests/beat_exports.test.mjs.

  read_exports.py midi FILE     -> {"ticksPerBeat", "beats": [seconds of every beat tick], "tempos",
                                    "markers": [[seconds, text]], "timeSignatures": [[n, d]]}
  read_exports.py xml FILE      -> the collection's elements and attributes as JSON
Needs python3-mido.
"""
import json
import sys
import xml.etree.ElementTree as ET

import mido


def midi(path):
    mid = mido.MidiFile(path)
    ppq = mid.ticks_per_beat
    events = []  # (tick, message) of every track
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            events.append((tick, msg))
    events.sort(key=lambda e: e[0])
    last = max(t for t, _ in events)
    tempos = [(t, m.tempo) for t, m in events if m.type == 'set_tempo']

    def seconds(tick):
        # mido's own conversion, segment by segment through the tempo map.
        total, at, tempo = 0.0, 0, 500000
        for t, value in tempos:
            if t > tick:
                break
            total += mido.tick2second(t - at, ppq, tempo)
            at, tempo = t, value
        return total + mido.tick2second(tick - at, ppq, tempo)

    return {
        'type': mid.type,
        'ticksPerBeat': ppq,
        'beats': [seconds(t) for t in range(0, last + 1, ppq)],
        'tempoTicks': [t for t, _ in tempos],
        'markers': [[seconds(t), m.text] for t, m in events if m.type == 'marker'],
        'markerTicks': [t for t, m in events if m.type == 'marker'],
        'timeSignatures': [[m.numerator, m.denominator] for _, m in events if m.type == 'time_signature'],
    }


def element(e):
    return {'tag': e.tag, 'attributes': dict(e.attrib), 'children': [element(c) for c in e]}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == 'midi':
        out = midi(path)
    else:
        out = element(ET.parse(path).getroot())
    json.dump(out, sys.stdout)


if __name__ == '__main__':
    main()

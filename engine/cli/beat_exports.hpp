// The beat map in the formats other programs read: each writer turns a file's beats into the
// bytes of one file, and nothing more (export_files.hpp puts them on disk).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tovanel/engine.hpp"

namespace tovanel::cli {

// Standard MIDI File, format 1, one track: the tempo map of the beats, 480 ticks a beat, in
// 4/4, with a marker "Bar 1" at the first downbeat. Tick 0 is the start of the audio: the
// lead-in before the first beat is whole beats at a tempo of its own, as many as put the first
// downbeat on a bar line, so every beat of the music falls on a beat of the file's grid.
// A steady map keeps one tempo (its mean beat, to the microsecond: within half a microsecond a
// beat of the grid); a moving one gets a tempo event wherever the beat's length changes, with
// the rounding carried on, so its beats are never more than a few microseconds off.
inline constexpr int kMidiTicksPerBeat = 480;
std::string midiTempoMap(const BeatMap& map);

// A label track: one point label a beat, "start<TAB>end<TAB>label" in seconds, labelled
// "bar.beat" from the first downbeat on ("1.1", "1.2", ...; beats before it are bar 0).
std::string labelTrack(const BeatMap& map);

// One CSV row a beat: beat,time,bar,beat_in_bar,bpm (the tempo up to the next beat).
std::string beatsCsv(const BeatMap& map);

// The number of beat i in its bar (1..4) and its bar (from 1 at the first downbeat, 0 before).
struct BeatPlace {
  long bar = 0;
  int beat = 1;
};
BeatPlace beatPlace(const BeatMap& map, std::size_t i);

// One file of a collection for DJ software.
struct CollectionTrack {
  std::string path;  // absolute
  std::string name;  // as the track is listed
  double seconds = 0;
  Result result;
};

// The collection file DJ programs import (DJ_PLAYLISTS 1.0.0): a TRACK per file with its
// Location (a file://localhost/ URL), TotalTime, AverageBpm, Tonality, and a TEMPO at the
// first beat and wherever the tempo changes (Inizio, Bpm, Metro, Battito).
std::string collectionXml(const std::vector<CollectionTrack>& tracks, std::string_view version);

// "file://localhost/" and the path's bytes, every one but the unreserved and '/' as %XX.
std::string fileUrl(std::string_view absolutePath);

}  // namespace tovanel::cli

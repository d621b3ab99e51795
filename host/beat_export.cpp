#include "beat_export.h"

#include "beat_exports.hpp"
#include "tovanel/version.hpp"

namespace tovanel {
namespace {

BeatMap mapOf(const BeatValues& v) {
  BeatMap map;
  map.varies = v.varies;
  map.beats = v.beats;
  map.firstDownbeat = v.firstDownbeat;
  return map;
}

}  // namespace

std::string beatExportBytes(BeatFormat format, const std::vector<BeatExportFile>& files) {
  if (files.empty()) return {};
  const BeatMap first = mapOf(files.front().values);
  switch (format) {
    case BeatFormat::midi:
      return cli::midiTempoMap(first);
    case BeatFormat::labels:
      return cli::labelTrack(first);
    case BeatFormat::beatsCsv:
      return cli::beatsCsv(first);
    case BeatFormat::xml:
      break;
  }
  std::vector<cli::CollectionTrack> tracks;
  for (const BeatExportFile& f : files) {
    cli::CollectionTrack track{f.path, f.name, f.values.seconds, {}};
    track.result.bpm = f.values.bpm;
    if (f.tonic) track.result.key = Key{*f.tonic, f.minor, 1};
    track.result.beatMap = mapOf(f.values);
    tracks.push_back(std::move(track));
  }
  return cli::collectionXml(tracks, kVersion);
}

}  // namespace tovanel

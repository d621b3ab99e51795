// The result record and the worker's reply as JSON.
#include "tovanel/result_json.hpp"

#include "tovanel/key_names.hpp"

namespace tovanel {

void writeResult(json::Object& out, const Result& r) {
  out.number("bpm", r.bpm)
      .number("beatOffset", r.beatOffset)
      .integer("downbeat", r.downbeat)
      .number("confidence", r.confidence);
  if (r.snapped)
    out.raw(
        "snapped",
        json::Object().integer("beats", r.snapped->beats).integer("bars", r.snapped->bars).str());
  else
    out.null("snapped");
  out.raw("alternatives", json::array(r.alternatives));
  std::string grids = "[";
  for (const Grid& g : r.alternativeGrids) {
    if (grids.size() > 1) grids += ',';
    grids += json::Object()
                 .number("bpm", g.bpm)
                 .number("beatOffset", g.beatOffset)
                 .integer("downbeat", g.downbeat)
                 .str();
  }
  out.raw("alternativeGrids", grids + ']');
  if (r.range)
    out.raw("range", json::Object()
                         .number("low", r.range->low)
                         .number("high", r.range->high)
                         .boolean("outside", r.outsideRange)
                         .str());
  else
    out.null("range");
  if (r.key)
    out.raw("key", json::Object()
                       .text("name", keyName(*r.key))
                       .integer("tonic", r.key->tonic)
                       .text("mode", modeName(*r.key))
                       .number("confidence", r.key->confidence)
                       .text("wheel", keyWheelCode(*r.key))
                       .text("open", keyOpenCode(*r.key))
                       .str());
  else
    out.null("key");
  const BeatMap& m = r.beatMap;
  out.raw("variation", json::Object()
                           .text("verdict", m.varies ? "varies" : "steady")
                           .number("low", m.low)
                           .number("high", m.high)
                           .number("spreadPercent", m.spreadPercent)
                           .number("driftMs", m.driftMs)
                           .str());
}

void writeBeats(json::Object& out, const BeatMap& map) {
  out.raw("beats", json::array(map.beats));
  std::string bars = "[";
  for (std::size_t i = 0; i < map.bars.size(); ++i) {
    if (bars.size() > 1) bars += ',';
    bars += json::Object()
                .integer("bar", static_cast<long long>(i) + 1)
                .number("time", map.bars[i].time)
                .number("bpm", map.bars[i].bpm)
                .str();
  }
  out.raw("tempoMap", bars + ']');
}

std::string toJson(const Result& r, bool beats) {
  json::Object out;
  writeResult(out, r);
  if (beats) writeBeats(out, r.beatMap);
  return out.str();
}

std::string toReply(const Outcome& outcome, bool beats) {
  json::Object out;
  if (outcome.ok())
    out.boolean("ok", true).raw("result", toJson(*outcome.result, beats));
  else
    out.boolean("ok", false).text("error", outcome.error);
  return out.str();
}

}  // namespace tovanel

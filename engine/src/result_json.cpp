// The result record and the worker's reply as JSON.
#include "tovanel/result_json.hpp"

#include "tovanel/key_names.hpp"

namespace tovanel {

namespace {

json::Object keyObject(const Key& key) {
  json::Object out;
  out.text("name", keyName(key))
      .integer("tonic", key.tonic)
      .text("mode", modeName(key))
      .number("confidence", key.confidence)
      .text("wheel", keyWheelCode(key))
      .text("open", keyOpenCode(key));
  return out;
}

}  // namespace

void writeResult(json::Object& out, const Result& r) {
  out.number("bpm", r.bpm)
      .number("beatOffset", r.beatOffset)
      .integer("downbeat", r.downbeat)
      .number("confidence", r.confidence);
  if (r.levelConfidence) out.number("levelConfidence", *r.levelConfidence);
  out.text("levelRule", r.levelRule);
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
  if (r.key) {
    json::Object key = keyObject(*r.key);
    if (r.key->alternative) key.raw("alternative", keyObject(asKey(*r.key->alternative)).str());
    std::string changes = "[";
    for (const KeyChange& c : r.key->changes) {
      if (changes.size() > 1) changes += ',';
      const Key k{c.tonic, c.minor, 0};
      changes += json::Object()
                     .number("start", c.start)
                     .text("name", keyName(k))
                     .integer("tonic", k.tonic)
                     .text("mode", modeName(k))
                     .text("wheel", keyWheelCode(k))
                     .text("open", keyOpenCode(k))
                     .str();
    }
    key.raw("changes", changes + ']');
    out.raw("key", key.str());
  } else {
    out.null("key");
  }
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
    out.boolean("ok", false)
        .text("code", failureEntry(outcome.reason).code)
        .text("error", outcome.error);
  return out.str();
}

}  // namespace tovanel

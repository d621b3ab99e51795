// The engine's records as JSON, written with the one JSON writer (tovanel/json.hpp).
#pragma once

#include <string>

#include "tovanel/engine.hpp"
#include "tovanel/json.hpp"

namespace tovanel {

// The result record as one JSON object:
// {"bpm":…,"beatOffset":…,"downbeat":…,"confidence":…,"snapped":null|{"beats":…,"bars":…},"alternatives":[…],
//  "alternativeGrids":[{"bpm":…,"beatOffset":…,"downbeat":…},…],
//  "range":null|{"low":…,"high":…,"outside":false|true},
//  "key":null|{"name":"D# minor","tonic":3,"mode":"minor","confidence":…,"wheel":"2A","open":"7m"},
//  "variation":{"verdict":"steady"|"varies","low":…,"high":…,"spreadPercent":…,"driftMs":…}}
// and with `beats`, after them, "beats":[seconds,…],"tempoMap":[{"bar":1,"time":…,"bpm":…},…].
// Numbers are written in the shortest form that reads back to the same double.
std::string toJson(const Result& result, bool beats = false);
// The same fields added to an object a host has begun (the command-line tool puts the file first).
void writeResult(json::Object& out, const Result& result);
// The beat map's "beats" and "tempoMap".
void writeBeats(json::Object& out, const BeatMap& map);
// The reply of the worker's module: {"ok":true,"result":{…}} or {"ok":false,"error":"…"}.
std::string toReply(const Outcome& outcome, bool beats = false);

}  // namespace tovanel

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
//  "key":null|{"name":"D# minor","tonic":3,"mode":"minor","confidence":…,"wheel":"2A","open":"7m"}}
// Numbers are written in the shortest form that reads back to the same double.
std::string toJson(const Result& result);
// The same fields added to an object a host has begun (the command-line tool puts the file first).
void writeResult(json::Object& out, const Result& result);
// The reply of the worker's module: {"ok":true,"result":{…}} or {"ok":false,"error":"…"}.
std::string toReply(const Outcome& outcome);

}  // namespace tovanel

// The JSON writer shared by the WebAssembly module and the command-line tool.
#include "tovanel/json.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <set>
#include <span>
#include <string>

#include "tovanel/engine.hpp"
#include "tovanel/result_json.hpp"

namespace tovanel {
namespace {

TEST(JsonQuote, EscapesWhatJsonForbidsAndReplacesBrokenUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain.wav", R"("plain.wav")"},
      {"say \"hi\"\\now", R"("say \"hi\"\\now")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"esc\x1b[31m\x7f", R"("esc\u001b[31m\u007f")"},
      {"caf\xc3\xa9 \xe2\x99\xa9 \xf0\x9f\x8e\xb5",
       "\"caf\xc3\xa9 \xe2\x99\xa9 \xf0\x9f\x8e\xb5\""},
      // Each byte that is not UTF-8 becomes the lone surrogate U+DC00 + byte.
      {"bad\xff", R"("bad\udcff")"},  // never valid in UTF-8
      {"bad\xfe", R"("bad\udcfe")"},  // a different name stays different
      {"latin1 \xe9t\xe9", R"("latin1 \udce9t\udce9")"},
      {"cut \xe2\x99", R"("cut \udce2\udc99")"},            // truncated sequence
      {"over \xc0\xaf", R"("over \udcc0\udcaf")"},          // overlong '/'
      {"sur \xed\xa0\x80", R"("sur \udced\udca0\udc80")"},  // UTF-16 surrogate
      {"big \xf4\x90\x80\x80", R"("big \udcf4\udc90\udc80\udc80")"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(json::quote(cases[i].in), cases[i].out) << "case " << i;
}

TEST(Json, ResultRecord) {
  Result r;
  r.bpm = 128;
  r.beatOffset = 0.1;
  r.downbeat = 2;
  r.confidence = 0.75;
  r.alternatives = {64, 85.33};
  EXPECT_EQ(
      toJson(r),
      R"({"bpm":128,"beatOffset":0.1,"downbeat":2,"confidence":0.75,"levelRule":"grid",)"
      R"("snapped":null,"alternatives":[64,85.33],"alternativeGrids":[],"range":null,)"
      R"("key":null,"variation":{"verdict":"steady","low":0,"high":0,"spreadPercent":0,"driftMs":0}})");
  r.snapped = Snap{32, 8};
  r.alternatives = {64.01};
  r.alternativeGrids = {{64.0125, 0.55, 3}};
  r.range = TempoRange{60, 120};
  r.outsideRange = true;
  r.bpm = 1.0 / 3;
  r.levelConfidence = 0.5;
  r.levelRule = "level";
  EXPECT_EQ(toJson(r),
            R"({"bpm":0.3333333333333333,"beatOffset":0.1,"downbeat":2,"confidence":0.75,)"
            R"("levelConfidence":0.5,"levelRule":"level",)"
            R"("snapped":{"beats":32,"bars":8},"alternatives":[64.01],)"
            R"("alternativeGrids":[{"bpm":64.0125,"beatOffset":0.55,"downbeat":3}],)"
            R"("range":{"low":60,"high":120,"outside":true},"key":null,)"
            R"("variation":{"verdict":"steady","low":0,"high":0,"spreadPercent":0,"driftMs":0}})");
  r.key = Key{3, true, 0.875};
  EXPECT_EQ(toJson(r).substr(toJson(r).find("\"key\"")),
            R"("key":{"name":"D# minor","tonic":3,"mode":"minor","confidence":0.875,)"
            R"("wheel":"2A","open":"7m","changes":[]},)"
            R"("variation":{"verdict":"steady","low":0,"high":0,"spreadPercent":0,"driftMs":0}})");
  r.key->alternative = KeyChoice{6, false, 0.25};
  EXPECT_EQ(toJson(r).substr(toJson(r).find("\"key\"")),
            R"("key":{"name":"D# minor","tonic":3,"mode":"minor","confidence":0.875,)"
            R"("wheel":"2A","open":"7m","alternative":{"name":"F# major","tonic":6,)"
            R"("mode":"major","confidence":0.25,"wheel":"2B","open":"7d"},"changes":[]},)"
            R"("variation":{"verdict":"steady","low":0,"high":0,"spreadPercent":0,"driftMs":0}})");
  r.key->changes = {{0, 3, true}, {151.5, 6, true}};
  EXPECT_NE(toJson(r).find(R"("changes":[{"start":0,"name":"D# minor","tonic":3,"mode":"minor",)"
                           R"("wheel":"2A","open":"7m"},{"start":151.5,"name":"F# minor",)"),
            std::string::npos)
      << toJson(r);
  r.key->changes.clear();
  // The beat map: its verdict always, its beats only when asked for, after every other field.
  r.beatMap = BeatMap{true, 118.5, 126.25, 6.4, 312.5, {0.5, 1, 1.49, 1.98, 2.46}, 1, {{1, 121.7}}};
  const std::string plain = toJson(r);
  EXPECT_EQ(plain.substr(plain.find("\"variation\"")),
            R"("variation":{"verdict":"varies","low":118.5,"high":126.25,"spreadPercent":6.4,)"
            R"("driftMs":312.5}})");
  const std::string beats = toJson(r, true);
  EXPECT_EQ(beats.substr(0, plain.size() - 1), plain.substr(0, plain.size() - 1));
  EXPECT_EQ(beats.substr(plain.size() - 1),
            R"(,"beats":[0.5,1,1.49,1.98,2.46],"tempoMap":[{"bar":1,"time":1,"bpm":121.7}]})");
}

TEST(Json, NumbersReadBackAndNonFiniteIsNull) {
  EXPECT_EQ(json::number(0.1), "0.1");
  EXPECT_EQ(json::number(-2), "-2");
  EXPECT_EQ(json::number(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json::number(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(json::Object().str(), "{}");
  EXPECT_EQ(json::Object().text("a\"b", "x").boolean("ok", false).null("n").str(),
            R"({"a\"b":"x","ok":false,"n":null})");
}

TEST(Json, ReplyCarriesTheResultOrTheFailure) {
  Result r;
  r.bpm = 120;
  EXPECT_EQ(toReply(Outcome{r, {}}), R"({"ok":true,"result":)" + toJson(r) + "}");
  // A failure by its code, with the table's text; a range's rule is its own text.
  EXPECT_EQ(toReply(Outcome::failed(Failure::NoRhythm)),
            R"({"ok":false,"code":"noRhythm","error":"No rhythmic content found in this file"})");
  EXPECT_EQ(toReply(Outcome::failed(Failure::TempoRange, rangeError({100, 110}))),
            R"({"ok":false,"code":"tempoRange","error":")" + rangeError({100, 110}) + "\"}");
  // Every failure has a code of its own, and a text unless its detail is the text.
  std::set<std::string> codes;
  for (const FailureEntry& e : std::span(kFailureTable).subspan(1)) {
    EXPECT_TRUE(codes.insert(e.code).second) << e.code;
    const bool detailed = std::string(e.code) == "tempoRange" || std::string(e.code) == "internal";
    EXPECT_EQ(std::string(e.text).empty(), detailed) << e.code;
  }
}

}  // namespace
}  // namespace tovanel

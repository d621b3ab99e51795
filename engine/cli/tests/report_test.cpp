#include "report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovanel::cli {
namespace {

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsBrokenUtf8Distinct) {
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
      {"cut \xe2\x99", R"("cut \udce2\udc99")"},                   // truncated sequence
      {"over \xc0\xaf", R"("over \udcc0\udcaf")"},                 // overlong '/'
      {"sur \xed\xa0\x80", R"("sur \udced\udca0\udc80")"},        // UTF-16 surrogate
      {"big \xf4\x90\x80\x80", R"("big \udcf4\udc90\udc80\udc80")"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << "input: " << printable(c.in);
}

TEST(Printable, KeepsOneUnambiguousLinePerFile) {
  EXPECT_EQ(printable("a\nb\x1b[2Jc\\d"), "a\\nb\\x1b[2Jc\\\\d");
  EXPECT_EQ(printable("caf\xc3\xa9 \xe2\x99\xa9.wav"), "caf\xc3\xa9 \xe2\x99\xa9.wav");
  EXPECT_EQ(printable("latin1 caf\xe9\x7f.wav"), "latin1 caf\\xe9\\x7f.wav");
  EXPECT_EQ(printable("cut \xe2\x99"), "cut \\xe2\\x99");
}

TEST(Lines, CarryTheFileAndEveryResultField) {
  Result r;
  r.bpm = 128;
  r.beatOffset = 0.25;
  r.downbeat = 2;
  r.confidence = 0.5;
  r.snapped = Snap{32, 8};
  r.alternatives = {64, 192};
  const std::string json = jsonLine("x\".wav", r);
  EXPECT_EQ(json.rfind("{\"file\":\"x\\\".wav\",\"bpm\":", 0), 0u) << json;
  for (const char* key : {"\"beatOffset\":", "\"downbeat\":2", "\"confidence\":",
                          "\"snapped\":{\"beats\":32,\"bars\":8}", "\"alternatives\":["}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " missing from " << json;
  }
  EXPECT_EQ(json.back(), '}');
  EXPECT_EQ(jsonErrorLine("a.wav", "File is too short to detect a tempo"),
            R"({"file":"a.wav","error":"File is too short to detect a tempo"})");

  EXPECT_EQ(textLine("a.wav", r),
            "a.wav: 128.00 BPM (loop of 8 bars, 32 beats), beat at 0.250 s, downbeat 2, "
            "confidence 0.50, alternatives 64.00, 192.00");
  r.snapped = Snap{4, 1};
  r.alternatives.clear();
  EXPECT_EQ(textLine("a.wav", r),
            "a.wav: 128.00 BPM (loop of 1 bar, 4 beats), beat at 0.250 s, downbeat 2, "
            "confidence 0.50");
  EXPECT_EQ(textErrorLine("a\n.wav", "No rhythmic content found in this file"),
            "a\\n.wav: error: No rhythmic content found in this file");
}

}  // namespace
}  // namespace tovanel::cli

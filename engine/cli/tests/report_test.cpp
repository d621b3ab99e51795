#include "report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text.hpp"

namespace tovanel::cli {
namespace {

TEST(Printable, KeepsOneUnambiguousLinePerFile) {
  EXPECT_EQ(printable("a\nb\x1b[2Jc\\d"), "a\\nb\\x1b[2Jc\\\\d");
  EXPECT_EQ(printable("caf\xc3\xa9 \xe2\x99\xa9.wav"), "caf\xc3\xa9 \xe2\x99\xa9.wav");
  EXPECT_EQ(printable("latin1 caf\xe9\x7f.wav"), "latin1 caf\\xe9\\x7f.wav");
  EXPECT_EQ(printable("cut \xe2\x99"), "cut \\xe2\\x99");
  // Valid UTF-8 that acts like ESC: an 8-bit CSI, a right-to-left override, an isolate; the
  // characters beside them are kept.
  EXPECT_EQ(printable("a\xc2\x9b"
                      "2Jb \xc2\x80\xc2\x9f \xc2\xa0"),
            "a\\u009b2Jb \\u0080\\u009f \xc2\xa0");
  EXPECT_EQ(printable("song\xe2\x80\xaevaw.mp3 \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\xaa\xe2\x80\xa9"),
            "song\\u202evaw.mp3 \\u2066x\\u2069 \\u202a\xe2\x80\xa9");
}

TEST(Lines, CarryTheFileAndEveryResultField) {
  Result r;
  r.bpm = 128;
  r.beatOffset = 0.25;
  r.downbeat = 2;
  r.confidence = 0.5;
  r.snapped = Snap{32, 8};
  r.alternatives = {64, 192};
  r.key = Key{3, true, 0.87};
  const std::string json = jsonLine("x\".wav", r);
  EXPECT_EQ(json.rfind("{\"file\":\"x\\\".wav\",\"bpm\":", 0), 0u) << json;
  for (const char* key : {"\"beatOffset\":", "\"downbeat\":2", "\"confidence\":",
                          "\"snapped\":{\"beats\":32,\"bars\":8}", "\"alternatives\":[",
                          "\"key\":{\"name\":\"D# minor\",\"tonic\":3,\"mode\":\"minor\","}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " missing from " << json;
  }
  EXPECT_EQ(json.back(), '}');
  EXPECT_EQ(jsonErrorLine("a.wav", "File is too short to detect a tempo"),
            R"({"file":"a.wav","error":"File is too short to detect a tempo"})");

  EXPECT_EQ(textLine("a.wav", r),
            "a.wav: 128.00 BPM (loop of 8 bars, 32 beats), beat at 0.250 s, downbeat 2, "
            "confidence 0.50, alternatives 64.00, 192.00, key D# minor");
  r.snapped = Snap{4, 1};
  r.alternatives.clear();
  r.key.reset();
  EXPECT_EQ(textLine("a.wav", r),
            "a.wav: 128.00 BPM (loop of 1 bar, 4 beats), beat at 0.250 s, downbeat 2, "
            "confidence 0.50, no clear key");
  EXPECT_EQ(textErrorLine("a\n.wav", "No rhythmic content found in this file"),
            "a\\n.wav: error: No rhythmic content found in this file");
}

}  // namespace
}  // namespace tovanel::cli

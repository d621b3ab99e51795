#include "tovanel/key_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovanel {
namespace {

TEST(KeyNames, SpelledAsOnTheCircleOfFifths) {
  const char* const major[12] = {"C major",  "Db major", "D major",  "Eb major",
                                 "E major",  "F major",  "F# major", "G major",
                                 "Ab major", "A major",  "Bb major", "B major"};
  const char* const minor[12] = {"C minor",  "C# minor", "D minor",  "D# minor",
                                 "E minor",  "F minor",  "F# minor", "G minor",
                                 "G# minor", "A minor",  "Bb minor", "B minor"};
  for (int pc = 0; pc < 12; ++pc) {
    EXPECT_EQ(keyName({pc, false, 1}), major[pc]);
    EXPECT_EQ(keyName({pc, true, 1}), minor[pc]);
    // The short form: the same tonic, "m" for minor.
    const std::string major_ = major[pc], minor_ = minor[pc];
    EXPECT_EQ(shortKeyName({pc, false, 1}), major_.substr(0, major_.find(' ')));
    EXPECT_EQ(shortKeyName({pc, true, 1}), minor_.substr(0, minor_.find(' ')) + "m");
    EXPECT_STREQ(modeName({pc, true, 1}), "minor");
  }
}

TEST(KeyNames, CodesOnTheWheelAndInTheOpenNotation) {
  // A fifth up is one step on; a relative minor shares its major's number; every key once.
  struct Case {
    int tonic;
    bool minor;
    const char* wheel;
    const char* open;
  };
  const Case cases[] = {
      {9, true, "8A", "1m"},   {0, false, "8B", "1d"},  {4, true, "9A", "2m"},
      {7, false, "9B", "2d"},  {2, true, "7A", "12m"},  {5, false, "7B", "12d"},
      {3, true, "2A", "7m"},   {6, false, "2B", "7d"},  {8, true, "1A", "6m"},
      {11, false, "1B", "6d"}, {4, false, "12B", "5d"}, {13, false, "3B", "8d"},
  };
  for (const Case& c : cases) {
    const Key key{c.tonic, c.minor, 1};
    EXPECT_EQ(keyWheelCode(key), c.wheel) << keyName(key);
    EXPECT_EQ(keyOpenCode(key), c.open) << keyName(key);
  }
  std::set<std::string> codes;
  for (int pc = 0; pc < 12; ++pc)
    for (const bool minor : {false, true}) {
      codes.insert(keyWheelCode({pc, minor, 1}));
      codes.insert(keyOpenCode({pc, minor, 1}));
    }
  EXPECT_EQ(codes.size(), 48u);
}

}  // namespace
}  // namespace tovanel

#include "tovanel/key_names.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovanel

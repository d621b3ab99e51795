// Key spellings. The circle of fifths' spelling: flats for the major keys from D-flat to F,
// sharps for the minor keys from E to D-sharp, one name per pitch class and mode. A further
// way of writing keys is one more column of this table.
#include "tovanel/key_names.hpp"

namespace tovanel {
namespace {

struct Spelling {
  const char* tonic;  // as both the long and the short name write it
};

constexpr Spelling kMajor[12] = {{"C"},  {"Db"}, {"D"},  {"Eb"}, {"E"},  {"F"},
                                 {"F#"}, {"G"},  {"Ab"}, {"A"},  {"Bb"}, {"B"}};
constexpr Spelling kMinor[12] = {{"C"},  {"C#"}, {"D"},  {"D#"}, {"E"},  {"F"},
                                 {"F#"}, {"G"},  {"G#"}, {"A"},  {"Bb"}, {"B"}};

// The key's place on the circle of fifths, counted from C major and its relative A minor.
int fifthsFromC(const Key& key) {
  const int pc = ((key.tonic % 12) + 12) % 12;
  return (7 * (key.minor ? pc + 3 : pc)) % 12;
}

const Spelling& spellingOf(const Key& key) {
  const int pc = ((key.tonic % 12) + 12) % 12;
  return key.minor ? kMinor[pc] : kMajor[pc];
}

}  // namespace

const char* modeName(const Key& key) { return key.minor ? "minor" : "major"; }

std::string keyName(const Key& key) {
  return std::string(spellingOf(key).tonic) + ' ' + modeName(key);
}

std::string shortKeyName(const Key& key) {
  return std::string(spellingOf(key).tonic) + (key.minor ? "m" : "");
}

std::string keyWheelCode(const Key& key) {
  return std::to_string((fifthsFromC(key) + 7) % 12 + 1) + (key.minor ? 'A' : 'B');
}

std::string keyOpenCode(const Key& key) {
  return std::to_string(fifthsFromC(key) + 1) + (key.minor ? 'm' : 'd');
}

}  // namespace tovanel

#include "audio_files.h"

#include <cctype>

namespace tovanel {

std::string anyCasePattern(std::string_view extension) {
  std::string pattern = "*";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace tovanel

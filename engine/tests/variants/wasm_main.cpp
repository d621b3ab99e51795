// The variant check as a WebAssembly program, built with each module's own flags: exit status 0
// when every build of the hot loops gives the scalar bits.
#include <cstdio>

#include "variant_check.hpp"

int main() {
  std::vector<std::string> log;
  const int mismatches = tovanel::checkVariants(log);
  for (const std::string& line : log) std::printf("%s\n", line.c_str());
  return mismatches == 0 ? 0 : 1;
}

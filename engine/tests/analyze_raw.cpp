// Native reference for the WebAssembly module's test: analyses a file of raw little-endian
// 32-bit float samples and prints the reply the module would give.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "tovanel/engine.hpp"
#include "tovanel/result_json.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SAMPLES.f32 SAMPLE_RATE DURATION\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + samples.size() * sizeof(float),
            reinterpret_cast<char*>(samples.data()));
  const tovanel::Outcome o =
      tovanel::analyze({samples, std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr)});
  std::printf("%s\n", tovanel::toReply(o).c_str());
  return 0;
}

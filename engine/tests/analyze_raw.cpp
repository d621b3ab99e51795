// Native reference for the WebAssembly module's test: analyses a file of raw little-endian
// 32-bit float samples and prints the reply the module would give. LOW and HIGH give a tempo
// range, as the module takes it (both 0 for none).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "tovanel/engine.hpp"
#include "tovanel/result_json.hpp"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s SAMPLES.f32 SAMPLE_RATE DURATION [LOW HIGH]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + samples.size() * sizeof(float),
            reinterpret_cast<char*>(samples.data()));
  tovanel::Request request{samples, std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr)};
  if (argc == 6) {
    const tovanel::TempoRange range{std::strtod(argv[4], nullptr), std::strtod(argv[5], nullptr)};
    if (range.low != 0 || range.high != 0) request.range = range;
  }
  const tovanel::Outcome o = tovanel::analyze(request);
  std::printf("%s\n", tovanel::toReply(o).c_str());
  return 0;
}

// Writes what is made from tovanel-bpm's table of options, for the build:
//   tovanel-bpm-flags manual PAGE.in PAGE   the manual page with its OPTIONS section filled in
//   tovanel-bpm-flags bash|zsh|fish FILE    a completion script
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "flags.hpp"

namespace {

// The line of the manual's source that the options replace.
constexpr std::string_view kMarker = ".\\\" The options, written from the table of options.";

bool write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tovanel-bpm-flags: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovanel::cli;
  const std::string_view what = argc > 1 ? argv[1] : "";
  std::string text;
  if (what == "manual" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    if (!in) return fail(std::string("cannot read ") + argv[2]);
    text = page.str();
    const std::size_t at = text.find(std::string(kMarker) + "\n");
    if (at == std::string::npos) return fail(std::string(argv[2]) + " has no line for the options");
    text.replace(at, kMarker.size() + 1, manualOptions());
    return write(argv[3], text) ? 0 : fail(std::string("cannot write ") + argv[3]);
  }
  if (argc == 3 && what == "bash")
    text = bashCompletion();
  else if (argc == 3 && what == "zsh")
    text = zshCompletion();
  else if (argc == 3 && what == "fish")
    text = fishCompletion();
  else
    return fail("usage: tovanel-bpm-flags manual PAGE.in PAGE | bash|zsh|fish FILE");
  return write(argv[2], text) ? 0 : fail(std::string("cannot write ") + argv[2]);
}

#include "page_address.h"

#include "page_scheme.h"

namespace tovanel {
namespace {

const char* endingName(PageEnding ending) {
  switch (ending) {
    case PageEnding::crashed:
      return "crashed";
    case PageEnding::outOfMemory:
      return "memory";
    case PageEnding::ended:
      return "ended";
    case PageEnding::none:
      break;
  }
  return nullptr;
}

}  // namespace

std::string pageAddress(PageEnding lastEnding, std::uint64_t memoryBytes) {
  std::string fragment;
  if (const char* name = endingName(lastEnding)) fragment = std::string("reloaded=") + name;
  if (memoryBytes > 0) {
    if (!fragment.empty()) fragment += '&';
    fragment += "memory=" + std::to_string(memoryBytes);
  }
  std::string address = kPageUri;
  if (!fragment.empty()) address += '#' + fragment;
  return address;
}

}  // namespace tovanel

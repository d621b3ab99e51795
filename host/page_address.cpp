#include "page_address.h"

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

bool isOwnPage(std::string_view uri) {
  const std::string_view page = kPageUri;
  if (uri.substr(0, page.size()) != page) return false;
  return uri.size() == page.size() || uri[page.size()] == '#' || uri[page.size()] == '?';
}

}  // namespace tovanel

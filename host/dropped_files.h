// The one file the user last dropped on the window, readable by the page through an unguessable
// token. Pure bookkeeping, no windowing: the drop target grants, the scheme handler looks up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tovanel/dropped_file.hpp"  // kDroppedPrefix: where the page reads a granted file

namespace tovanel {

// 256 bits from the kernel's random source, as 64 lowercase hex digits.
std::string newDropToken();

// The token of a path "/dropped/TOKEN", or nothing when the path has any other form (another
// length, other characters, more segments, an encoded or relative part).
std::optional<std::string_view> droppedTokenOf(std::string_view path);

// At most one grant lives at a time: a new drop ends the earlier one, and the page ends it when
// its run is over. Nothing here ever names a file the user did not drop.
class DroppedFiles {
 public:
  // Ends any earlier grant and grants `path`; returns the token that reads it.
  std::string grant(std::string path);
  // The granted path, when `token` is the live one.
  std::optional<std::string> pathOf(std::string_view token) const;
  // Ends the grant of `token`, if it is the live one.
  void revoke(std::string_view token);

 private:
  std::string token_;
  std::string path_;
};

}  // namespace tovanel

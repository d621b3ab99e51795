// The address the view loads the page from. Its fragment carries what the page cannot learn by
// itself: how much memory the machine has (so it can turn away a file that could never be
// decoded here) and, after a reload, why the previous page ended.
#pragma once

#include <cstdint>
#include <string>

namespace tovanel {

enum class PageEnding { none, crashed, outOfMemory, ended };

// "tovanel://localhost/index.html#memory=N", with "reloaded=crashed|memory|ended&" before
// "memory" after an ending. A memory of 0 (unknown) is left out.
std::string pageAddress(PageEnding lastEnding, std::uint64_t memoryBytes);

}  // namespace tovanel

// The address the view loads the page from. Its fragment carries what the page cannot learn by
// itself: how much memory the machine has (so it can turn away a file that could never be
// decoded here) and, after a reload, why the previous page ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovanel {

// The application-private scheme the page is served from (page_scheme.h), and the page's address.
inline constexpr const char* kPageScheme = "tovanel";
inline constexpr const char* kPageUri = "tovanel://localhost/index.html";

enum class PageEnding { none, crashed, outOfMemory, ended };

// "tovanel://localhost/index.html#memory=N", with "reloaded=crashed|memory|ended&" before
// "memory" after an ending. A memory of 0 (unknown) is left out.
std::string pageAddress(PageEnding lastEnding, std::uint64_t memoryBytes);

// True for the page itself, with any fragment or query: the only address the view may show.
bool isOwnPage(std::string_view uri);

}  // namespace tovanel

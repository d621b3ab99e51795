// Changing a file so that no reader and no interruption ever sees it half-written: the change is
// made on a copy beside it, which then replaces the original in one rename.
#pragma once

#include <functional>
#include <string>

namespace tovanel::cli {

// Edits the file at `path` through a sibling copy. `edit` gets the copy's path and returns an
// error text, or an empty string when the copy is ready. The copy then takes the original's
// permissions (and owner, where allowed) and is renamed over it; a symbolic link is followed,
// so the file it points to is replaced and the link stays. A read-only file is refused.
// Returns an error text, or an empty string on success; on failure the original is untouched
// and the copy removed.
std::string rewriteThroughCopy(const std::string& path,
                               const std::function<std::string(const std::string& copy)>& edit);

}  // namespace tovanel::cli

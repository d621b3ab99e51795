// Changing a file so that no reader and no interruption ever sees it half-written: the change is
// made on a copy beside it, which then replaces the original in one rename.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tovanel::cli {

// The hidden copies a rewrite makes beside a file: ".tovanel-tags-" and six letters or digits.
bool isRewriteCopyName(std::string_view name);

// Edits the file at `path` through a sibling copy. `edit` gets the copy's path and returns an
// error text, or an empty string when the copy is ready. The copy is then synced to the disk and
// handed to `check` (with the original's path), which returns an error text unless the copy is
// whole. Only then does it take the original's permissions (and owner, where allowed) and get
// renamed over it; a symbolic link is followed, so the file it points to is replaced and the link
// stays. A read-only file is refused. Returns an error text, or an empty string on success; on
// failure the original is untouched and the copy removed.
//
// Copies left behind by a run that was killed are removed by the first rewrite in their folder;
// a rewrite in progress holds a lock on its folder, so its copy is never taken for one of them.
std::string rewriteThroughCopy(
    const std::string& path, const std::function<std::string(const std::string& copy)>& edit,
    const std::function<std::string(const std::string& original, const std::string& copy)>& check =
        {});

}  // namespace tovanel::cli

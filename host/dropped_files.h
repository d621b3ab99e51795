// The files the user gave the window (dropped, or named on the command line), each readable by
// the page through an unguessable token of its own. Pure bookkeeping, no windowing: the intake
// grants, the scheme handler looks up, the page ends a grant when its row leaves the crate.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tovanel/dropped_file.hpp"  // kDroppedPrefix: where the page reads a granted file

namespace tovanel {

// The most files a crate holds.
inline constexpr std::size_t kCrateLimit = 5000;

// 256 bits from the kernel's random source, as 64 lowercase hex digits.
std::string newDropToken();

// The token of a path "/dropped/TOKEN", or nothing when the path has any other form (another
// length, other characters, more segments, an encoded or relative part).
std::optional<std::string_view> droppedTokenOf(std::string_view path);

// Which file a grant is for: the one found at the drop. A file replaced under the same name, or
// a link pointed elsewhere, has another identity and is not read under the grant.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& info);

struct Grant {
  std::string path;
  // Nothing when the file could not be looked at when it was given: then `error` (an errno)
  // says why, and every read is refused with it.
  std::optional<FileIdentity> identity;
  int error = 0;
};

// Grants held by identity, not by open descriptors, so thousands of rows hold no descriptor.
class DroppedFiles {
 public:
  // Grants `path` as it is now; returns the token that reads it.
  std::string grant(Grant grant);
  // The grant of `token`, when it is live.
  const Grant* find(std::string_view token) const;
  // Ends the grant of `token`, if it is live.
  void revoke(std::string_view token);
  // Ends every grant (the crate was cleared, or the page that held the tokens is gone).
  void revokeAll();
  // Ends every grant but those of `keep`.
  void revokeAllBut(const std::set<std::string>& keep);
  // A file the host rewrote itself: its grant now holds the new identity.
  bool renew(std::string_view token, FileIdentity identity);
  std::size_t size() const { return grants_.size(); }

 private:
  std::unordered_map<std::string, Grant> grants_;
};

// Whether an opened file may be read under `grant`: a plain file with the granted identity.
enum class GrantCheck { ok, notPlain, folder, changed };
GrantCheck checkOpened(const Grant& grant, const struct stat& opened);

}  // namespace tovanel

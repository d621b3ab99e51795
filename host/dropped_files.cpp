#include "dropped_files.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace tovanel {
namespace {

constexpr std::size_t kTokenBytes = 32;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string newDropToken() {
  std::array<unsigned char, kTokenBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random source for a drop token");
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(kTokenBytes * 2);
  for (const unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::optional<std::string_view> droppedTokenOf(std::string_view path) {
  if (path.substr(0, kDroppedPrefix.size()) != kDroppedPrefix) return std::nullopt;
  const std::string_view token = path.substr(kDroppedPrefix.size());
  if (token.size() != kTokenBytes * 2) return std::nullopt;
  for (const char c : token) {
    if (!isLowerHex(c)) return std::nullopt;
  }
  return token;
}

FileIdentity identityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size)};
}

// Tokens are 256 random bits, looked up by hash: a page that does not hold one cannot learn it
// from the lookup's timing any more than by guessing.
std::string DroppedFiles::grant(Grant grant) {
  std::string token = newDropToken();
  grants_.insert_or_assign(token, std::move(grant));
  return token;
}

const Grant* DroppedFiles::find(std::string_view token) const {
  const auto it = grants_.find(std::string(token));
  return it == grants_.end() ? nullptr : &it->second;
}

void DroppedFiles::revoke(std::string_view token) { grants_.erase(std::string(token)); }

void DroppedFiles::revokeAll() { grants_.clear(); }

void DroppedFiles::revokeAllBut(const std::set<std::string>& keep) {
  std::erase_if(grants_, [&](const auto& grant) { return !keep.contains(grant.first); });
}

bool DroppedFiles::renew(std::string_view token, FileIdentity identity) {
  const auto it = grants_.find(std::string(token));
  if (it == grants_.end()) return false;
  it->second.identity = identity;
  it->second.error = 0;
  return true;
}

GrantCheck checkOpened(const Grant& grant, const struct stat& opened) {
  if (S_ISDIR(opened.st_mode)) return GrantCheck::folder;
  if (!S_ISREG(opened.st_mode)) return GrantCheck::notPlain;
  if (!grant.identity || !(identityOf(opened) == *grant.identity)) return GrantCheck::changed;
  return GrantCheck::ok;
}

}  // namespace tovanel

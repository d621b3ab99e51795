#include "dropped_files.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace tovanel {
namespace {

constexpr std::size_t kTokenBytes = 32;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Compares without stopping at the first difference, so timing tells nothing of the live token.
bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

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

std::string DroppedFiles::grant(std::string path) {
  token_ = newDropToken();
  path_ = std::move(path);
  return token_;
}

std::optional<std::string> DroppedFiles::pathOf(std::string_view token) const {
  if (token_.empty() || !sameToken(token, token_)) return std::nullopt;
  return path_;
}

void DroppedFiles::revoke(std::string_view token) {
  if (token_.empty() || !sameToken(token, token_)) return;
  token_.clear();
  path_.clear();
}

}  // namespace tovanel

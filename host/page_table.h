// The compiled-in content: request path -> page bytes. Knows nothing of windows or web views.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovanel {

struct Resource {
  std::string body;
  std::string_view contentType;
};

// The text of a complete Brotli stream; throws std::runtime_error if it is damaged or cut short.
std::string decompressBrotli(std::span<const unsigned char> stream);

// The resource stored under `path` ("/index.html"), decompressed; nothing for any other path.
// Throws std::runtime_error if the stored bytes are damaged.
std::optional<Resource> findResource(std::string_view path);

}  // namespace tovanel

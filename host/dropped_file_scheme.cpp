#include "dropped_file_scheme.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "gobject_ptr.h"
#include "page_scheme.h"

namespace tovanel {
namespace {

constexpr const char* kContentType = "application/octet-stream";
// The page asks for ranges only to read a file's header.
constexpr std::uint64_t kMaxRangeBytes = 1 << 20;

struct ByteRange {
  std::uint64_t first, last;  // inclusive
};

// "bytes=FIRST-LAST", the one form the page sends.
std::optional<ByteRange> rangeOf(const char* header) {
  if (!header) return std::nullopt;
  std::uint64_t first = 0, last = 0;
  char tail = 0;
  if (std::sscanf(header, "bytes=%lu-%lu%c", &first, &last, &tail) != 2 || last < first) {
    return std::nullopt;
  }
  return ByteRange{first, last};
}

void finishStatus(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(text.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  g_bytes_unref(bytes);
}

int statusOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kDroppedGone;
    case EACCES:
    case EPERM:
      return kDroppedPermissionDenied;
    case EISDIR:
      return kDroppedFolder;
    default:
      return 500;
  }
}

SoupMessageHeaders* noStoreHeaders() {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  return headers;
}

void answerRead(WebKitURISchemeRequest* request, const Grant& grant) {
  if (!grant.identity) return finishStatus(request, statusOfErrno(grant.error), "not readable");
  // Opened without waiting (a pipe or a device put in the file's place could wait forever), then
  // looked at through the open descriptor: what is read is what was checked.
  const int fd = ::open(grant.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return finishStatus(request, statusOfErrno(errno), std::strerror(errno));
  GObjectPtr<GInputStream> in(g_unix_input_stream_new(fd, TRUE));  // owns fd from here
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return finishStatus(request, 500, std::strerror(errno));
  switch (checkOpened(grant, opened)) {
    case GrantCheck::folder:
      return finishStatus(request, kDroppedFolder, "a folder");
    case GrantCheck::notPlain:
      return finishStatus(request, kDroppedNotPlainFile, "not a plain file");
    case GrantCheck::changed:
      return finishStatus(request, kDroppedChanged, "replaced or changed since it was given");
    case GrantCheck::ok:
      break;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const auto size = static_cast<std::uint64_t>(opened.st_size);

  SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
  const auto range =
      rangeOf(requestHeaders ? soup_message_headers_get_one(requestHeaders, "Range") : nullptr);
  if (range) {
    // A header read: small, so read here and answer with exactly the bytes that exist.
    const std::uint64_t first = std::min(range->first, size);
    const std::uint64_t want = std::min(range->last - range->first + 1, kMaxRangeBytes);
    const std::uint64_t count = std::min(want, size - first);
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n =
          ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(first + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return finishStatus(request, statusOfErrno(errno), std::strerror(errno));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    GBytes* body = g_bytes_new(bytes.data(), bytes.size());
    finishRequest(request, body, kContentType, noStoreHeaders());  // takes the headers
    g_bytes_unref(body);
    return;
  }
  // The whole file: the web engine reads the stream by itself, so the window never holds it.
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(in.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), kContentType);
  webkit_uri_scheme_response_set_http_headers(response.get(), noStoreHeaders());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void answerDroppedFile(WebKitURISchemeRequest* request, std::string_view path,
                       DroppedFiles& files) {
  const auto token = droppedTokenOf(path);
  const Grant* granted = token ? files.find(*token) : nullptr;
  if (!granted) return finishNotFound(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (g_strcmp0(method, "DELETE") == 0) {
    files.revoke(*token);
    return finishStatus(request, 200, "");
  }
  answerRead(request, *granted);
}

}  // namespace tovanel

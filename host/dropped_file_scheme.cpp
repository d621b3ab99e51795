#include "dropped_file_scheme.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

int statusOf(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) return kDroppedGone;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED))
    return kDroppedPermissionDenied;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY)) return kDroppedFolder;
  return 500;
}

SoupMessageHeaders* noStoreHeaders() {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  return headers;
}

void answerRead(WebKitURISchemeRequest* request, const std::string& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GError* error = nullptr;
  // Looked at before opening: opening a pipe or a device could wait forever.
  GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, &error));
  if (!info) {
    GErrorPtr owned(error);
    return finishStatus(request, statusOf(error), error->message);
  }
  const GFileType type = g_file_info_get_file_type(info.get());
  if (type == G_FILE_TYPE_DIRECTORY) return finishStatus(request, kDroppedFolder, "a folder");
  if (type != G_FILE_TYPE_REGULAR)
    return finishStatus(request, kDroppedNotPlainFile, "not a plain file");

  GObjectPtr<GFileInputStream> in(g_file_read(file.get(), nullptr, &error));
  if (!in) {
    GErrorPtr owned(error);
    return finishStatus(request, statusOf(error), error->message);
  }
  GObjectPtr<GFileInfo> opened(
      g_file_input_stream_query_info(in.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &error));
  if (!opened) {
    GErrorPtr owned(error);
    return finishStatus(request, statusOf(error), error->message);
  }
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(opened.get()));

  SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
  const auto range =
      rangeOf(requestHeaders ? soup_message_headers_get_one(requestHeaders, "Range") : nullptr);
  if (range) {
    // A header read: small, so read here and answer with exactly the bytes that exist.
    const std::uint64_t first = std::min(range->first, size);
    const std::uint64_t want = std::min(range->last - range->first + 1, kMaxRangeBytes);
    const std::uint64_t count = std::min(want, size - first);
    std::string bytes(count, '\0');
    gsize got = 0;
    if (!g_seekable_seek(G_SEEKABLE(in.get()), static_cast<goffset>(first), G_SEEK_SET, nullptr,
                         &error) ||
        !g_input_stream_read_all(G_INPUT_STREAM(in.get()), bytes.data(), count, &got, nullptr,
                                 &error)) {
      GErrorPtr owned(error);
      return finishStatus(request, statusOf(error), error->message);
    }
    bytes.resize(got);
    GBytes* body = g_bytes_new(bytes.data(), bytes.size());
    finishRequest(request, body, kContentType, noStoreHeaders());  // takes the headers
    g_bytes_unref(body);
    return;
  }
  // The whole file: the web engine reads the stream by itself, so the window never holds it.
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(G_INPUT_STREAM(in.get()), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), kContentType);
  webkit_uri_scheme_response_set_http_headers(response.get(), noStoreHeaders());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void answerDroppedFile(WebKitURISchemeRequest* request, std::string_view path,
                       DroppedFiles& files) {
  const auto token = droppedTokenOf(path);
  const auto granted = token ? files.pathOf(*token) : std::nullopt;
  if (!granted) return finishNotFound(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (g_strcmp0(method, "DELETE") == 0) {
    files.revoke(*token);
    return finishStatus(request, 200, "");
  }
  answerRead(request, *granted);
}

}  // namespace tovanel

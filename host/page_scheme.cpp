#include "page_scheme.h"

#include <exception>
#include <string>
#include <string_view>

#include "dropped_file_scheme.h"
#include "gobject_ptr.h"
#include "page_table.h"

namespace tovanel {
namespace {

void answerPageRequest(WebKitURISchemeRequest* request, gpointer drops) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  const bool local = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  // The encoded path is looked up as is, so "%2e%2e" or "//" can never match the one entry.
  const std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  if (!local) return finishNotFound(request);
  if (drops && std::string_view(path).substr(0, kDroppedPrefix.size()) == kDroppedPrefix) {
    return answerDroppedFile(request, path, *static_cast<DroppedFiles*>(drops));
  }

  try {
    auto resource = findResource(path);
    if (!resource) return finishNotFound(request);
    GBytes* bytes = g_bytes_new(resource->body.data(), resource->body.size());
    finishRequest(request, bytes, std::string(resource->contentType).c_str(), nullptr);
    g_bytes_unref(bytes);
  } catch (const std::exception& e) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what()));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, DroppedFiles* drops) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, answerPageRequest, drops, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
}

void finishRequest(WebKitURISchemeRequest* request, GBytes* bytes, const char* contentType,
                   SoupMessageHeaders* headers) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), contentType);
  if (headers) webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finishNotFound(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
                              webkit_uri_scheme_request_get_uri(request)));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace tovanel

#include "fixture_scheme.h"

#include <sys/stat.h>

#include "gobject_ptr.h"
#include "page_scheme.h"

namespace tovanel::testing {
namespace {

const char* contentTypeOf(std::string_view name) {
  const auto dot = name.rfind('.');
  const auto ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (ext == "wav") return "audio/wav";
  if (ext == "flac") return "audio/flac";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "ogg") return "audio/ogg";
  if (ext == "m4a" || ext == "aac") return "audio/mp4";
  if (ext == "tsv" || ext == "txt") return "text/plain";
  return "application/octet-stream";
}

void answerFixtureRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto& directory = *static_cast<const std::string*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  std::string name;
  if (uri && g_strcmp0(g_uri_get_host(uri), "audio") == 0) {
    const char* path = g_uri_get_path(uri);
    // Unescaping refuses an encoded "/" (returns null), so "%2F" cannot smuggle in a directory.
    GCharPtr decoded(path[0] == '/' ? g_uri_unescape_string(path + 1, "/") : nullptr);
    if (decoded) name = decoded.get();
  }
  if (uri) g_uri_unref(uri);

  const std::string file = directory + "/" + name;
  struct stat info {};
  if (!isPlainFileName(name) || lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return finishNotFound(request);
  }
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &size, nullptr)) {
    return finishNotFound(request);
  }
  GBytes* bytes = g_bytes_new_take(contents, size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Content-Type", contentTypeOf(name));
  finishRequest(request, bytes, contentTypeOf(name), headers);
  g_bytes_unref(bytes);
}

}  // namespace

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void registerFixtureScheme(WebKitWebContext* context, const std::string& directory) {
  webkit_web_context_register_uri_scheme(context, "tovanel-test", answerFixtureRequest,
                                         const_cast<std::string*>(&directory), nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tovanel-test");
  webkit_security_manager_register_uri_scheme_as_secure(security, "tovanel-test");
}

}  // namespace tovanel::testing

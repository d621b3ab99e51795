// Serves a dropped file to the page on the private scheme, under its token only.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "dropped_files.h"

namespace tovanel {

// Answers `path` ("/dropped/TOKEN"). GET reads the granted file, whole or the one byte range
// the request's Range header asks for; DELETE ends the grant. A token that is not a live one
// is answered as an unknown address. A file that cannot be read is answered with a status the
// page turns into its message: 410 gone, 403 not readable, 409 a folder, 415 not a plain file,
// 412 no longer the file that was given (replaced, re-pointed, or changed in size).
void answerDroppedFile(WebKitURISchemeRequest* request, std::string_view path, DroppedFiles& files);

}  // namespace tovanel

// The application-private URI scheme that serves the compiled-in page to a web context.
#pragma once

#include <webkit2/webkit2.h>

#include "dropped_files.h"
#include "page_address.h"  // kPageScheme, kPageUri

namespace tovanel {

// Registers the scheme on `context` (answers only host "localhost" from the page table) and
// marks it secure, so the page gets a secure context: persistent storage, clipboard, audio.
// With `drops`, it also serves the dropped file granted there under "/dropped/TOKEN".
void registerPageScheme(WebKitWebContext* context, DroppedFiles* drops = nullptr);

// Finishes `request` with `bytes` and `contentType`; extra response headers may be null.
void finishRequest(WebKitURISchemeRequest* request, GBytes* bytes, const char* contentType,
                   SoupMessageHeaders* headers);

// Finishes `request` with a not-found error naming the address.
void finishNotFound(WebKitURISchemeRequest* request);

}  // namespace tovanel

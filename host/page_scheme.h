// The application-private URI scheme that serves the compiled-in page to a web context.
#pragma once

#include <webkit2/webkit2.h>

#include "page_address.h"  // kPageScheme, kPageUri

namespace tovanel {

// Registers the scheme on `context` (answers only host "localhost" from the page table) and
// marks it secure, so the page gets a secure context: persistent storage, clipboard, audio.
void registerPageScheme(WebKitWebContext* context);

// Finishes `request` with `bytes` and `contentType`; extra response headers may be null.
void finishRequest(WebKitURISchemeRequest* request, GBytes* bytes, const char* contentType,
                   SoupMessageHeaders* headers);

// Finishes `request` with a not-found error naming the address.
void finishNotFound(WebKitURISchemeRequest* request);

}  // namespace tovanel

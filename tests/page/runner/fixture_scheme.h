// Test-only scheme serving audio fixtures to the page's fetch: tovanel-test://audio/FILE.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tovanel::testing {

// True for a bare file name: no directory part, no "." or "..", not hidden.
bool isPlainFileName(std::string_view name);

// Serves plain files of `directory` (the directory must outlive the context).
void registerFixtureScheme(WebKitWebContext* context, const std::string& directory);

}  // namespace tovanel::testing

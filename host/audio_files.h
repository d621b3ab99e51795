// Which files the chooser offers first: the extensions the tempo card's file input accepts.
#pragma once

#include <string>
#include <string_view>

namespace tovanel {

// The card's accept list (its file input, app/tools/tempo/detect/card.html) less "audio/*",
// which the chooser takes from the page's request.
inline constexpr std::string_view kAudioExtensions[] = {".wav", ".wave", ".aif", ".aiff", ".flac",
                                                        ".mp3", ".m4a",  ".ogg", ".oga",  ".opus"};

// A file-name pattern for `extension` in any letter case: ".wav" → "*.[wW][aA][vV]".
std::string anyCasePattern(std::string_view extension);

}  // namespace tovanel

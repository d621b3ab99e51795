// The file chooser the page's file input opens: titled for what it is for, audio files first.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tovanel {

inline constexpr const char* kChooserTitle = "Choose an audio file to detect its tempo";

// The extensions the tempo card accepts (its file input's accept list).
inline constexpr std::string_view kAudioExtensions[] = {".wav",  ".wave", ".aif", ".aiff",
                                                        ".flac", ".mp3",  ".m4a", ".ogg"};

// A file-name pattern for `extension` in any letter case: ".wav" → "*.[wW][aA][vV]".
std::string anyCasePattern(std::string_view extension);

// Answers the view's file chooser requests with the audio chooser.
void offerAudioChooser(WebKitWebView* view);

}  // namespace tovanel

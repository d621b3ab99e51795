// The file chooser the page's file input opens: titled for what it is for, audio files first.
#pragma once

#include <webkit2/webkit2.h>

namespace tovanel {

inline constexpr const char* kChooserTitle = "Choose an audio file to detect its tempo";

// Answers the view's file chooser requests with the audio chooser ("Audio files", then
// "All files").
void offerAudioChooser(WebKitWebView* view);

}  // namespace tovanel

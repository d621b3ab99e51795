// Whether two files hold the same audio: the check that a rewritten file lost nothing.
#pragma once

#include <string>

namespace tovanel::cli {

// Compares the bytes the decoder reads as audio where the container keeps them apart from the
// tags (see audioDigest); otherwise, or when those differ, decodes both files side by side and
// compares every sample of every channel, bit for bit, and how each decoding ends. Empty when they
// are the same; otherwise what differs, as a message about `copy` ("The new copy's audio differs
// from the file's at 12.3 s").
std::string sameAudio(const std::string& original, const std::string& copy);

}  // namespace tovanel::cli

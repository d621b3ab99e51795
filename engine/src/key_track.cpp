// The whole signal is brought to the key rate by the same two half-band stages as the key stage
// uses, and each frame's spectral peaks are kept; the tuning of all of them is applied at the
// end, as for the analysed stretch. The drums stay in: they leave few peaks that stand out, and
// a long stretch of frames outweighs them.
#include "key_track.hpp"

namespace tovanel {

KeyTrack::KeyTrack() : first_(23), second_(39) { frame_.reserve(2 * KEY_FFT_N); }

void KeyTrack::push(std::span<const float> x) {
  mid_.clear();
  first_.push(x, mid_);
  second_.push(mid_, frame_);
  // Two whole frames end to end at a time: one transform serves both.
  constexpr std::size_t kPair = 2 * KEY_FFT_N;
  while (frame_.size() >= kPair) {
    chroma_.add(std::span<const float>(frame_).first(kPair), KEY_FFT_N);
    frame_.erase(frame_.begin(), frame_.begin() + kPair);
  }
}

std::vector<std::array<float, 12>> KeyTrack::finish() {
  if (frame_.size() >= static_cast<std::size_t>(KEY_FFT_N))
    chroma_.add(std::span<const float>(frame_).first(KEY_FFT_N));
  frame_.clear();
  const Chroma c = chroma_.finish();
  std::vector<std::array<float, 12>> out(c.frames.size());
  for (std::size_t f = 0; f < c.frames.size(); ++f)
    for (int i = 0; i < 12; ++i) out[f][i] = static_cast<float>(c.frames[f][i]);
  return out;
}

}  // namespace tovanel

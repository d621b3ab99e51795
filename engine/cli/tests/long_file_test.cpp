// Long files read block by block give the result the engine gives on the whole decoded buffer,
// to the bit, in every container and at the common rates, with more channels than two: long
// mixes of 320 s whose loudest stretch lies inside the file (from 10 s on, after a quiet start),
// so the stretch the reader keeps is one it had to copy out of its ring.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>

#include "audio_file.hpp"
#include "file_analysis.hpp"
#include "long_mix.hpp"
#include "tovanel/engine.hpp"
#include "tovanel/result_json.hpp"

namespace tovanel::cli {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  int format;
  int rate, channels;
};

class LongFiles : public ::testing::TestWithParam<Case> {};

TEST_P(LongFiles, ReadInBlocksGiveTheWholeBuffersResult) {
  const Case& c = GetParam();
  const fs::path dir =
      fs::temp_directory_path() /
      ("tovanel-long-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       c.name);
  fs::create_directories(dir);
  const fs::path path = dir / c.name;
  const fixtures::LongMix mix{
      .seconds = 320, .rate = c.rate, .channels = c.channels, .quietEnds = 10};
  SF_INFO info{};
  info.samplerate = c.rate;
  info.channels = c.channels;
  info.format = c.format;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
  fixtures::renderLongMix(mix, [out](const float* frames, std::size_t n) {
    sf_writef_float(out, frames, static_cast<sf_count_t>(n));
  });
  sf_close(out);

  const FileAnalysis streamed = analyzeAudioFile(path.string());
  // On two threads the excerpt is built beside the decoding and the analysis shares its work.
  const FileAnalysis twoThreads = analyzeAudioFile(path.string(), std::nullopt, 2);
  const DecodeOutcome whole = decodeMono(path.string());
  fs::remove_all(dir);
  ASSERT_TRUE(streamed.result) << streamed.error;
  EXPECT_EQ(streamed.note, "");
  ASSERT_TRUE(whole.ok()) << whole.error;
  const Outcome inMemory =
      analyze(Request{whole.audio.samples, whole.audio.sampleRate, whole.audio.duration});
  ASSERT_TRUE(inMemory.ok()) << inMemory.error;
  EXPECT_EQ(toJson(*streamed.result), toJson(*inMemory.result));
  ASSERT_TRUE(twoThreads.result) << twoThreads.error;
  EXPECT_EQ(toJson(*twoThreads.result), toJson(*streamed.result)) << "on two threads";
  // The grid is placed in the stretch, which starts after the quiet 10 s and ends before the
  // file does.
  EXPECT_GT(streamed.result->beatOffset, 9.5) << "the stretch starts at 0";
  EXPECT_LT(streamed.result->beatOffset, 21);
  EXPECT_NEAR(streamed.result->bpm, 124, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, LongFiles,
    ::testing::Values(Case{"six_44k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 6},
                      Case{"stereo_48k.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2},
                      Case{"stereo_44k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
                      Case{"three_44k.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 3},
                      Case{"stereo_48k.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

}  // namespace
}  // namespace tovanel::cli

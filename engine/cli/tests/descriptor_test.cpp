// Every descriptor the reader opens is closed once, by its owner, whether the decoder takes the
// file or refuses it; and a refused file gets the same reason whatever other threads open.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_file.hpp"
#include "test_audio.hpp"
#include "test_folder.hpp"

namespace {

std::atomic<int> gBadCloses{0};

}  // namespace

// Stands between every close in the process (libsndfile's included) and the system, and counts
// those of a descriptor that was not open: the one a second close of the same file would make,
// or that closes another thread's file when its number was reused in between.
extern "C" int close(int fd) {
  static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "close"));
  const int result = next(fd);
  if (result != 0 && errno == EBADF) ++gBadCloses;
  return result;
}

namespace tovanel::cli {
namespace {

namespace fs = std::filesystem;

std::size_t openDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(Descriptors, EachClosedOnceAndEachRefusalNamedTheSameUnderThreads) {
  const fs::path dir = makeTestFolder("tovanel-descriptors-");
  const auto at = [&](const char* name) { return (dir / name).string(); };
  ASSERT_TRUE(writeClicks(at("good.wav"), kWav));
  ASSERT_TRUE(writeClicks(at("good.flac"), kFlac));
  ASSERT_TRUE(writeClicks(at("good.mp3"), kMp3));
  const std::string flac = bytesOf(at("good.flac"));
  const std::string wav = bytesOf(at("good.wav"));
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(at(name), std::ios::binary) << bytes;
  };
  // Files the decoder refuses at once, each in its own words, and files it stops in.
  write("no-data.wav", std::string("RIFF\x24\0\0\0WAVEjunk\x04\0\0\0abcd", 24));
  write("text.mp3", "This is not audio, just text.\n");
  write("header.wav", wav.substr(0, 44));
  write("cut.flac", flac.substr(0, 3000));
  write("no-stream.flac", flac.substr(0, 42));
  // An MP4 header (FFmpeg's side of the reader) with no index, and with one that holds junk.
  const std::string ftyp(
      "\0\0\0\x14"
      "ftypM4A \0\0\0\0M4A ",
      20);
  write("ftyp-only.m4a", ftyp);
  write("junk-index.m4a", ftyp + std::string("\0\0\0\x10"
                                             "moovjunkjunk",
                                             16));
  const std::vector<std::string> files = {
      at("good.wav"),      at("good.flac"),     at("good.mp3"), at("no-data.wav"),
      at("text.mp3"),      at("header.wav"),    at("cut.flac"), at("no-stream.flac"),
      at("ftyp-only.m4a"), at("junk-index.m4a")};
  // What each file gives alone.
  std::vector<std::string> alone;
  for (const std::string& file : files) {
    const DecodeOutcome outcome = decodeMono(file);
    alone.push_back(outcome.error + " / " + std::to_string(outcome.audio.samples.size()));
  }
  EXPECT_NE(alone[3].find("No 'data' chunk"), std::string::npos) << alone[3];

  const std::size_t before = openDescriptors();
  gBadCloses = 0;
  std::vector<std::thread> threads;
  std::atomic<int> differing{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const std::size_t i = static_cast<std::size_t>(t + round) % files.size();
        const DecodeOutcome outcome = decodeMono(files[i]);
        if (outcome.error + " / " + std::to_string(outcome.audio.samples.size()) != alone[i])
          ++differing;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(gBadCloses.load(), 0) << "a descriptor was closed twice";
  EXPECT_EQ(openDescriptors(), before) << "a descriptor was left open";
  EXPECT_EQ(differing.load(), 0) << "a file's outcome depended on what other threads opened";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovanel::cli

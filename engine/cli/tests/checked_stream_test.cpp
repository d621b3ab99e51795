#include "checked_stream.hpp"

#include <gtest/gtest.h>
#include <taglib/tbytevectorstream.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "test_audio.hpp"
#include "test_folder.hpp"

namespace tovanel::cli {
namespace {

// Every edit TagLib makes, done on a file and on TagLib's own stream in memory, in a long random
// sequence: the file must hold exactly what the memory does after each.
TEST(CheckedStream, EditsAFileAsTagLibsOwnStreamEditsMemory) {
  const auto dir = makeTestFolder("tovanel-checked-stream-");
  const std::string path = (dir / "file").string();
  std::string start(5000, '\0');
  for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<char>('a' + i % 26);
  std::ofstream(path, std::ios::binary) << start;
  CheckedStream file(path);
  ASSERT_TRUE(file.isOpen());
  TagLib::ByteVector memoryBytes(start.data(), static_cast<unsigned int>(start.size()));
  TagLib::ByteVectorStream memory(memoryBytes);

  std::mt19937 random(7);
  const auto upTo = [&](long n) { return static_cast<unsigned long>(random() % (n + 1)); };
  for (int step = 0; step < 400; ++step) {
    const long size = memory.length();
    const TagLib::ByteVector data(static_cast<unsigned int>(upTo(3000)),
                                  static_cast<char>('A' + step % 26));
    const unsigned long at = upTo(size);
    switch (step % 4) {
      case 0: {
        const unsigned long replace = upTo(size - static_cast<long>(at));
        file.insert(data, at, replace);
        memory.insert(data, at, replace);
        break;
      }
      case 1: {
        const unsigned long length = upTo(std::min(size - static_cast<long>(at), 4000L));
        file.removeBlock(at, length);
        memory.removeBlock(at, length);
        break;
      }
      case 2:
        file.seek(static_cast<long>(at));
        memory.seek(static_cast<long>(at));
        file.writeBlock(data);
        memory.writeBlock(data);
        break;
      default:
        if (size > 20000) {
          file.truncate(size / 2);
          memory.truncate(size / 2);
        }
    }
    ASSERT_EQ(file.length(), memory.length()) << "after step " << step;
    file.seek(0);
    memory.seek(0);
    ASSERT_TRUE(file.readBlock(static_cast<unsigned long>(file.length())) ==
                memory.readBlock(static_cast<unsigned long>(memory.length())))
        << "after step " << step;
  }
  EXPECT_EQ(file.error(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovanel::cli

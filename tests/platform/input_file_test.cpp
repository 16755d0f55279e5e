// Reading ahead: a read that would wait for the disk gives nothing but sets
// the disk going, and so does saying which bytes will be read soon.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "support/page_cache.h"
#include "support/temp_dir.h"

namespace tolvane::platform {
namespace {

// Waits for the system's reading to bring `want` bytes of the file into memory.
bool comesIntoMemory(const std::string& path, uint64_t want) {
  for (int i = 0; i < 500; ++i) {
    if (test::bytesInPageCache(path) >= want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content.resize(kSize);
    for (size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    path = dir.write("data.bin", content).string();
  }
  // Larger than what the system reads ahead at once, so that a read from
  // disk cannot be whole without waiting, however fast the disk answers.
  static constexpr size_t kSize = 8 << 20;
  test::TempDir dir;
  std::string content, path;
};

TEST_F(InputFileTest, ReadIfCachedReadsWhatIsInMemoryAndSendsForTheRest) {
  auto file = InputFile::openFound(path);
  ASSERT_FALSE(file.failed()) << file.error().message();
  std::string buf(kSize + 1, '\0');
  // Just written: in memory, read at once, to the end.
  auto got = file->readIfCached(buf.data(), buf.size());
  ASSERT_FALSE(got.failed()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, kSize);
  EXPECT_EQ(buf.substr(0, kSize), content);

  if (!test::dropFromPageCache(path)) GTEST_SKIP() << "this file system keeps files in memory";
  auto cold = InputFile::openFound(path);
  ASSERT_FALSE(cold.failed());
  auto missed = cold->readIfCached(buf.data(), buf.size());
  ASSERT_FALSE(missed.failed()) << missed.error().message();
  // Nothing, or only what the disk gave back within the call.
  const size_t first = missed->value_or(0);
  EXPECT_LT(first, kSize) << "a read from disk gave the whole file without waiting";
  // The miss has the disk read the file's start; the rest is then read.
  EXPECT_TRUE(comesIntoMemory(path, 4096));
  size_t total = first;
  for (;;) {
    auto read = cold->read(buf.data() + total, buf.size() - total);
    ASSERT_FALSE(read.failed());
    if (*read == 0) break;
    total += *read;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_EQ(buf.substr(0, kSize), content);
}

TEST_F(InputFileTest, WillNeedBringsTheRangeIntoMemory) {
  if (!test::dropFromPageCache(path)) GTEST_SKIP() << "this file system keeps files in memory";
  auto file = InputFile::openFound(path);
  ASSERT_FALSE(file.failed());
  file->willNeed(0, kSize);
  EXPECT_TRUE(comesIntoMemory(path, kSize));
}

}  // namespace
}  // namespace tolvane::platform

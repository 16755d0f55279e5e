#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "publish/package.h"
#include "publish/upload.h"
#include "support/temp_dir.h"
#include "zip/zip_reader.h"

namespace tolvane {
namespace {

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The digest taken while the archive was written is that of the file on
// disk, whether the archive is small entries only or also has files streamed
// with descriptors, one of them with 64-bit sizes.
TEST(ZipDir, DigestIsThatOfTheArchiveOnDisk) {
  test::TempDir dir;
  const std::string streamed = randomBytes(150000, 1);
  const std::string huge = randomBytes(250000, 2);
  dir.write("tree/a.txt", "small");
  dir.write("tree/dir/streamed.bin", streamed);
  dir.write("tree/huge.bin", huge);
  dir.write("tree/z.txt", "after the big ones");
  std::filesystem::create_symlink("../a.txt", dir.path() / "tree/dir/link");

  zip::ParallelOptions lowered;
  lowered.threads = 2;
  lowered.chunkSize = 32 * 1024;
  lowered.chunks = 2;  // files over 64 KiB are streamed
  lowered.writer.max32 = 200000;
  lowered.writer.bufferSize = 4096;
  const struct {
    const char* name;
    zip::ParallelOptions options;
    bool streamed;
  } cases[] = {
      {"default limits", {}, false},
      {"lowered limits", lowered, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = (dir.path() / "out.zip").string();
    auto digest = zipDir(archive, (dir.path() / "tree").string(), "", {}, c.options);
    ASSERT_FALSE(digest.failed()) << digest.error().message();
    auto onDisk = sha256File(archive);
    ASSERT_FALSE(onDisk.failed()) << onDisk.error().message();
    EXPECT_EQ(digest->sha256, *onDisk);
    EXPECT_EQ(static_cast<uint64_t>(digest->size), std::filesystem::file_size(archive));

    ziptest::Archive a;
    ASSERT_EQ(ziptest::readArchive(archive, a), "");
    const struct {
      const char* name;
      bool descriptor;
      bool descriptor64;
    } want[] = {
        {"a.txt", false, false},
        {"dir/", false, false},
        {"dir/link", false, false},
        {"dir/streamed.bin", c.streamed, false},
        {"huge.bin", c.streamed, c.streamed},
        {"z.txt", false, false},
    };
    ASSERT_EQ(a.entries.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(a.entries[i].central.name, want[i].name);
      EXPECT_EQ(a.entries[i].descriptor, want[i].descriptor);
      EXPECT_EQ(a.entries[i].descriptor64, want[i].descriptor64);
    }
    EXPECT_EQ(a.hasZip64End, c.streamed);
    EXPECT_TRUE(a.entries[3].content == streamed);
    EXPECT_TRUE(a.entries[4].content == huge);
  }
}

}  // namespace
}  // namespace tolvane

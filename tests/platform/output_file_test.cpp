// The archive's output file: appends and patches at offsets do not disturb
// each other.

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/platform.h"

namespace tolvane::platform {
namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = makeTempDir("tolvane-test-");
    ASSERT_FALSE(made.failed()) << made.error().message();
    dir = *made;
    path = dir + pathSeparator() + "out.zip";
  }
  void TearDown() override { removeTree(dir); }
  std::string dir, path;
};

TEST_F(OutputFileTest, PatchesLeaveTheEndWhereItWas) {
  auto f = OutputFile::create(path);
  ASSERT_FALSE(f.failed()) << f.error().message();
  ASSERT_FALSE(f->write("aaaa", 4).failed());
  ASSERT_FALSE(f->write("bbbb", 4).failed());
  // A patch inside what was written, then more at the end.
  ASSERT_FALSE(f->writeAt(2, "XY", 2).failed());
  ASSERT_FALSE(f->write("cc", 2).failed());
  ASSERT_FALSE(f->close().failed());
  EXPECT_EQ(*readFile(path), "aaXYbbbbcc");
}

TEST_F(OutputFileTest, EmptiesAnExistingFile) {
  ASSERT_FALSE(writeFile(path, "old and longer content", 0644).failed());
  auto f = OutputFile::create(path);
  ASSERT_FALSE(f.failed()) << f.error().message();
  ASSERT_FALSE(f->write("new", 3).failed());
  ASSERT_FALSE(f->close().failed());
  EXPECT_EQ(*readFile(path), "new");
}

TEST_F(OutputFileTest, CreatingInAMissingFolderFails) {
  auto f = OutputFile::create(dir + pathSeparator() + "none" + pathSeparator() + "out.zip");
  ASSERT_TRUE(f.failed());
  EXPECT_FALSE(f.error().message().empty());
}

}  // namespace
}  // namespace tolvane::platform

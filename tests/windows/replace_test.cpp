// Whole-file writes on Windows: leftovers of a killed write go, only a file is
// replaced, and the settings are read only from a file of bounded size.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/platform.h"

namespace tolvane::platform {
namespace {

// Each test gets a temporary folder of its own, so the full list of names in it can be compared
// without files from elsewhere.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = makeTempDir("tolvane-test-");
    ASSERT_FALSE(made.failed()) << made.error().message();
    dir = *made;
  }
  void TearDown() override { removeTree(dir); }
  std::string at(const std::string& name) const { return dir + "\\" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    auto entries = listDir(dir);
    EXPECT_FALSE(entries.failed());
    if (!entries.failed())
      for (const auto& e : *entries) out.push_back(e.name);
    // Sorted here so that the comparisons do not depend on the order listDir gives.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir;
};

// A leftover is known by its ending: the name with twelve hex digits after ".tmp-" goes with the
// next private write of config.json, while "not-ours" does not fit that form and stays.
TEST_F(Replace, LeftoversGoAndOnlyAFileIsReplaced) {
  ASSERT_FALSE(writeFile(at("config.json"), "{}", 0644).failed());
  for (const char* name : {"config.json.tmp-0a1b2c3d4e5f", "config.json.tmp-not-ours"})
    ASSERT_FALSE(writeFile(at(name), "partial", 0644).failed());
  ASSERT_FALSE(writePrivateFile(at("config.json"), "{\"a\":1}").failed());
  EXPECT_EQ(names(), (std::vector<std::string>{"config.json", "config.json.tmp-not-ours"}));
  EXPECT_EQ(*readFile(at("config.json")), "{\"a\":1}");

  ASSERT_FALSE(makeDirs(at("folder.json"), 0755).failed());
  // A folder of that name is refused with an error that tells the user what to do, rather than
  // being removed to make room.
  const Error e = writeFile(at("folder.json"), "{}", 0644);
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.message(),
            at("folder.json") + " is not a regular file; remove it or put a file in its place");
}

TEST_F(Replace, TheSettingsAreReadOnlyFromAFileOfBoundedSize) {
  ASSERT_FALSE(writeFile(at("big.json"), std::string(2048, ' '), 0644).failed());
  EXPECT_TRUE(readRegularFile(at("big.json"), 1024).failed());
  // The limit is inclusive: 2048 bytes pass with a limit of 2048, while the same file fails above
  // with 1024, as an error and not as a shortened text.
  auto fits = readRegularFile(at("big.json"), 2048);
  ASSERT_FALSE(fits.failed()) << fits.error().message();
  EXPECT_EQ(fits->size(), 2048u);
  ASSERT_FALSE(makeDirs(at("folder.json"), 0755).failed());
  EXPECT_TRUE(readRegularFile(at("folder.json"), 1024).failed());
}

}  // namespace
}  // namespace tolvane::platform

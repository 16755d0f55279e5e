// Whole-file writes on POSIX: the content is replaced, never rewritten in
// place, also through a link; a write that cannot finish leaves the old
// content whole; only regular files are written or read.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// directory_iterator gives no fixed order, so the names are sorted before whole listings are
// compared; a stray temporary file then fails a test just as a missing file does.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// While it lives, no file of this process may grow past `bytes`: a full
// disk as a write meets it, with the signal that would end the process
// ignored.
class FileSizeLimit {
 public:
  // The old limit is read first so that the new one keeps its hard limit. Only the soft limit
  // drops, which a process may raise again without privilege; lowering both would leave the
  // destructor unable to restore them.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // With the signal ignored, a write past the limit returns EFBIG instead, the "file too large"
    // that the test looks for.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  // Undone in reverse: the limit is lifted before the old handler returns, so the signal is never
  // fatal while the low limit still holds.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST(ReplaceFile, ThroughALinkTheTargetIsReplacedAndTheLinkStays) {
  test::TempDir dir;
  dir.write("dotfiles/config.json", "{\"old\":true}");
  fs::create_directories(dir.path() / "app");
  // A relative link target is resolved from the link's own folder, app/, hence the leading "..".
  fs::create_symlink("../dotfiles/config.json", dir.path() / "app/config.json");
  const std::string path = (dir.path() / "app/config.json").string();
  ASSERT_FALSE(writePrivateFile(path, "{\"new\":true}").failed());
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(test::readFile(dir.path() / "dotfiles/config.json"), "{\"new\":true}");
  // stat follows the link, so this is the mode of the file in dotfiles: read and write for its
  // owner alone.
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One name in each folder shows that no temporary file stayed behind, beside the target or
  // beside the link.
  EXPECT_EQ(names(dir.path() / "dotfiles"), std::vector<std::string>{"config.json"});
  EXPECT_EQ(names(dir.path() / "app"), std::vector<std::string>{"config.json"});
}

TEST(ReplaceFile, AWriteThatCannotFinishLeavesTheOldContentWhole) {
  test::TempDir dir;
  // The sizes straddle the 4096-byte limit. The 16384 new bytes cannot fit, and a rewrite in place
  // would leave 4096 of them over or instead of these 8192, which the comparison below would
  // catch.
  const std::string old = std::string(8192, 'o');
  dir.write("real/tolvane.json", old);
  fs::create_symlink("real/tolvane.json", dir.path() / "tolvane.json");
  for (const char* name : {"real/tolvane.json", "tolvane.json"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir.path() / name).string();
    Error e;
    {
      // The limit covers the whole process, so it lives only for this one write and is gone before
      // the checks read files or report.
      const FileSizeLimit full(4096);
      e = writeFile(path, std::string(16384, 'n'), 0644);
    }
    ASSERT_TRUE(e.failed());
    // The message names the path the caller gave, the link's in the second round, not the file it
    // leads to.
    EXPECT_EQ(e.message(), "write " + path + ": file too large");
    EXPECT_EQ(test::readFile(dir.path() / "real/tolvane.json"), old);
    EXPECT_EQ(names(dir.path() / "real"), std::vector<std::string>{"tolvane.json"});
  }
}

TEST(ReplaceFile, OnlyRegularFilesAreWrittenOrRead) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "tolvane.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("/dev/null", dir.path() / "config.json");
  fs::create_symlink("/dev/zero", dir.path() / "zero.json");
  struct stat before, after;
  // Taken before the writes, so that a device swapped for a plain file or given a new mode shows
  // in the comparison afterwards.
  ASSERT_EQ(stat("/dev/null", &before), 0);

  for (const fs::path& p : {fifo, dir.path() / "config.json"}) {
    const Error e = writePrivateFile(p.string(), "{}");
    ASSERT_TRUE(e.failed()) << p;
    EXPECT_EQ(e.message(),
              p.string() + " is not a regular file; remove it or put a file in its place");
  }
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

  // Read without waiting for a writer that never comes, or without end.
  for (const fs::path& p : {fifo, dir.path() / "zero.json"}) {
    auto got = readRegularFile(p.string(), 1 << 20);
    ASSERT_TRUE(got.failed()) << p;
    EXPECT_EQ(got.error().message(), "open " + p.string() + ": not a regular file");
  }
  dir.write("big.json", std::string(2048, ' '));
  // The limit is inclusive: 2048 bytes are refused at 1024 here but accepted at exactly 2048
  // below.
  auto big = readRegularFile((dir.path() / "big.json").string(), 1024);
  ASSERT_TRUE(big.failed());
  EXPECT_EQ(big.error().message(), "read " + (dir.path() / "big.json").string() +
                                       ": larger than 1 KiB, which no file "
                                       "of ours is");
  auto fits = readRegularFile((dir.path() / "big.json").string(), 2048);
  ASSERT_FALSE(fits.failed());
  EXPECT_EQ(fits->size(), 2048u);
}

TEST(ReplaceFile, LeftoversOfAKilledWriteAreRemovedByTheNext) {
  test::TempDir dir;
  dir.write("config.json", "{}");
  // Only the first two go: they carry this file's name and six letters or digits after "tmp-". An
  // empty or longer ending, or another file's name, is left alone.
  for (const char* name : {"config.json.tmp-Ab3xYz", "config.json.tmp-000000", "config.json.tmp-",
                           "config.json.tmp-not-ours", "other.json.tmp-Ab3xYz"})
    dir.write(name, "partial");
  // "folder" has six letters too, so the name alone would pass for a leftover; it stays because it
  // is a directory.
  fs::create_directories(dir.path() / "config.json.tmp-folder");
  ASSERT_FALSE(writePrivateFile((dir.path() / "config.json").string(), "{\"a\":1}").failed());
  EXPECT_EQ(names(dir.path()),
            (std::vector<std::string>{"config.json", "config.json.tmp-", "config.json.tmp-folder",
                                      "config.json.tmp-not-ours", "other.json.tmp-Ab3xYz"}));
  EXPECT_EQ(test::readFile(dir.path() / "config.json"), "{\"a\":1}");
}

}  // namespace
}  // namespace tolvane::platform

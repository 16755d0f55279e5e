// The settings and the manifest are replaced through a file written beside
// them; in a folder that takes no new file, even one that holds a writable
// file (a shared project folder), the write fails and the old content stays
// whole: a rewrite in place would leave half a file on a full disk.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/cli_fixture.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Old content longer than the new, so a rewrite in place would show.
const std::string kOldManifest = R"({"game":"g","title":"G"})" + std::string(300, ' ');
// Signed out already, so that logout calls no service.
const std::string kOldConfig = R"({"token":"","user":"ada"})" + std::string(300, ' ');

class ReadOnlyFolder : public CliTest {};

TEST_F(ReadOnlyFolder, NoFileBesideItLeavesTheOldContentWhole) {
  // Run as an ordinary user (never as root, whom permission bits do not stop).
  RunOptions probe;
  probe.unprivileged = true;
  if (runTolvane({"version"}, probe).status != 0)
    GTEST_SKIP() << "the user nobody cannot run " << TOLVANE_BIN;
  home.write(".config/tolvane/config.json", kOldConfig);
  project.write("tolvane.json", kOldManifest);
  for (const char* d : {"", ".config"}) fs::permissions(home.path() / d, fs::perms(0755));
  const fs::path configDir = home.path() / ".config/tolvane";

  const std::string kept = ": a new file beside it: permission denied; its content is unchanged\n";
  const std::string configFile = (configDir / "config.json").string();
  const struct {
    const char* name;
    fs::path folder;
    const char* file;
    unsigned fileMode;
    std::vector<std::string> argv;
    std::string err;
    std::string before;
  } cases[] = {
      {"manifest",
       project.path(),
       "tolvane.json",
       0666,
       {"init"},
       "error: could not replace tolvane.json" + kept,
       kOldManifest},
      {"settings",
       configDir,
       "config.json",
       0666,
       {"logout"},
       "error: could not clear the stored sign-in: could not replace " + configFile + kept,
       kOldConfig},
      {"settings that may not be written",
       configDir,
       "config.json",
       0444,
       {"logout"},
       "error: could not clear the stored sign-in: could not replace " + configFile + kept,
       kOldConfig},
      {"manifest that may not be written",
       project.path(),
       "tolvane.json",
       0444,
       {"init"},
       "error: could not replace tolvane.json" + kept,
       kOldManifest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.folder / c.file;
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.before; }
    fs::permissions(file, fs::perms(c.fileMode));
    fs::permissions(c.folder, fs::perms(0555));
    RunOptions opts = options();
    opts.unprivileged = true;
    EXPECT_RUN(runTolvane(c.argv, opts), 1, "", c.err);
    fs::permissions(c.folder, fs::perms(0700));
    fs::permissions(file, fs::perms(0600));
    EXPECT_EQ(readFile(file), c.before);
    // Nothing was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(c.folder), {}), 1);
  }
}

}  // namespace
}  // namespace tolvane::test

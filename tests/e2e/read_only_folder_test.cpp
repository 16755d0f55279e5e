// The settings and the manifest are replaced through a file written beside
// them; in a folder that takes no new file but holds a writable one (a shared
// project folder), the file is rewritten where it is instead.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/cli_fixture.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Old content longer than the new, so a rewrite in place must also cut it.
const std::string kOldManifest = R"({"game":"g","title":"G"})" + std::string(300, ' ');
const std::string kNewManifest =
    "{\n  \"game\": \"g\",\n  \"title\": \"G\",\n  \"ai_tools\": [\n    \"Claude Code\"\n  ],\n"
    "  \"builds\": null\n}\n";
// Signed out already, so that logout calls no service.
const std::string kOldConfig = R"({"token":"","user":"ada"})" + std::string(300, ' ');

class ReadOnlyFolder : public CliTest {};

TEST_F(ReadOnlyFolder, WritableFileIsRewrittenInPlace) {
  // Run as an ordinary user (never as root, whom permission bits do not stop).
  RunOptions probe;
  probe.unprivileged = true;
  if (runTolvane({"version"}, probe).status != 0)
    GTEST_SKIP() << "the user nobody cannot run " << TOLVANE_BIN;
  home.write(".config/tolvane/config.json", kOldConfig);
  project.write("tolvane.json", kOldManifest);
  for (const char* d : {"", ".config"}) fs::permissions(home.path() / d, fs::perms(0755));
  const fs::path configDir = home.path() / ".config/tolvane";

  const struct {
    const char* name;
    fs::path folder;
    const char* file;
    unsigned fileMode;
    std::vector<std::string> argv;
    int status;
    std::string out, err;
    std::string before, after;
  } cases[] = {
      {"manifest",
       project.path(),
       "tolvane.json",
       0666,
       {"init"},
       0,
       "Wrote tolvane.json for g. Edit its builds list, then run: tolvane push --version 1.0.0\n",
       "",
       kOldManifest,
       kNewManifest},
      {"settings",
       configDir,
       "config.json",
       0666,
       {"logout"},
       0,
       "Signed out.\n",
       "",
       kOldConfig,
       "{\n  \"token\": \"\"\n}"},
      {"settings that may not be written",
       configDir,
       "config.json",
       0444,
       {"logout"},
       1,
       "",
       "error: could not clear the stored sign-in: open " + (configDir / "config.json").string() +
           ": permission denied\n",
       kOldConfig,
       kOldConfig},
      {"manifest that may not be written",
       project.path(),
       "tolvane.json",
       0444,
       {"init"},
       1,
       "",
       "error: open tolvane.json: permission denied\n",
       kOldManifest,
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
    EXPECT_RUN(runTolvane(c.argv, opts), c.status, c.out, c.err);
    fs::permissions(c.folder, fs::perms(0700));
    fs::permissions(file, fs::perms(0600));
    EXPECT_EQ(readFile(file), c.after);
    // Nothing was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(c.folder), {}), 1);
  }
}

}  // namespace
}  // namespace tolvane::test

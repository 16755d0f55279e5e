// The settings and the manifest are regular files or the program says why
// not: a FIFO is never waited on, a device never read without end nor
// written or chmod-ed.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_fixture.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class KeptFiles : public CommandTest {
 protected:
  KeptFiles() {
    env["TOLVANE_TOKEN"] = "t";
    env["TOLVANE_API"] = "http://127.0.0.1:9/api/v1";
  }
};

TEST_F(KeptFiles, AFifoOrADeviceInTheirPlaceIsRefusedNotWaitedOn) {
  fs::create_directories(home.path() / ".config/tolvane");
  ASSERT_EQ(mkfifo(configFile().c_str(), 0600), 0);
  // Every command reads the settings first; none waits for a writer.
  EXPECT_EQ(run({"version"}).status, 0);
  const std::string refused =
      configFile() + " is not a regular file; remove it or put a file in its place";
  EXPECT_RUN(run({"logout"}), 1, "",
             "error: could not clear the stored sign-in: " + refused + "\n");

  ASSERT_EQ(mkfifo((project.path() / "tolvane.json").c_str(), 0644), 0);
  EXPECT_RUN(run({"init"}), 1, "",
             "error: open tolvane.json: not a regular file; fix the file or remove it, then run "
             "`tolvane init` again\n");
  fs::remove(project.path() / "tolvane.json");
  fs::create_symlink("/dev/zero", project.path() / "tolvane.json");
  EXPECT_RUN(run({"update", "--tagline", "t"}), 1, "",
             "error: open tolvane.json: not a regular file\n");

  // A link to a device is neither written nor has its mode changed.
  fs::remove(configFile());
  fs::create_symlink("/dev/null", configFile());
  struct stat before, after;
  ASSERT_EQ(stat("/dev/null", &before), 0);
  EXPECT_RUN(run({"logout"}), 1, "",
             "error: could not clear the stored sign-in: " + refused + "\n");
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

}  // namespace
}  // namespace tolvane::test

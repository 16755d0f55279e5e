// Ctrl-C and SIGTERM while a build is packed or uploaded: the temporary
// archive goes, and the process ends with the signal's usual status.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class Interrupt : public CliTest {
 protected:
  FakeService fake;
  Interrupt() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "t";
  }

  void interruptAfter(const std::string& notice, int sig) {
    SCOPED_TRACE("signal " + std::to_string(sig) + " after " + notice);
    Process p(TOLVANE_BIN,
              {"push", "build", "--platform", "linux", "--game", "g", "--version", "1"}, options());
    ASSERT_TRUE(p.waitForStderr(notice, 30000));
    // Let the archive (or the upload) get going before the signal lands.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The archive's folder is private to the user while it exists.
    ASSERT_FALSE(std::filesystem::is_empty(tmp.path()));
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
      EXPECT_EQ(e.path().filename().string().rfind("tolvane-", 0), 0u) << e.path();
      EXPECT_EQ(e.status().permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    }
    p.signal(sig);
    const RunResult r = p.wait();
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
};

TEST_F(Interrupt, WhilePacking) {
  // A large sparse file keeps the packer busy for a few seconds.
  std::filesystem::create_directories(project.path() / "build");
  std::filesystem::resize_file(project.write("build/data.bin", ""), 6LL << 30);
  for (int sig : {SIGINT, SIGTERM}) {
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    interruptAfter("  zipping build", sig);
  }
}

TEST_F(Interrupt, WhileUploading) {
  project.write("build/game.x86_64", "elf");
  for (int sig : {SIGINT, SIGTERM}) {
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                R"({"upload_id":"u","put_url":")" + fake.base() + R"(/storage/u","headers":{}})");
    Reply slow{200, "", "text/plain", {}};
    slow.delayMs = 2000;
    fake.expect("PUT", "/storage/u", slow);
    interruptAfter("\u2191 build-linux.zip", sig);
  }
}

}  // namespace
}  // namespace tolvane::test

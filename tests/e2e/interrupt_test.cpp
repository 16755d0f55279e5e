// Ctrl-C, SIGTERM and the other signals that end a process, while a build is
// packed or uploaded: the temporary archive goes, and the process ends with
// the signal's usual status.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/cli_fixture.h"
#include "support/fake_service.h"
#include "support/wait.h"

namespace tolvane::test {
namespace {

class Interrupt : public CliTest {
 protected:
  FakeService fake;
  Interrupt() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "t";
  }

  // Starts a push, waits for `notice` and then for `busy` (the state in
  // which the signal must land, named by `what`), and signals.
  void interruptWhen(const std::string& notice, const std::string& what,
                     const std::function<bool()>& busy, int sig) {
    SCOPED_TRACE("signal " + std::to_string(sig) + " " + what);
    Process p(TOLVANE_BIN,
              {"push", "build", "--platform", "linux", "--game", "g", "--version", "1"}, options());
    ASSERT_TRUE(p.waitForStderr(notice, 30000)) << "no notice \"" << notice << "\" in 30 s";
    ASSERT_TRUE(waitUntil(busy, std::chrono::seconds(30))) << "not " << what << " within 30 s";
    // The archive's folder is private to the user while it exists.
    ASSERT_FALSE(std::filesystem::is_empty(tmp.path()));
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
      EXPECT_EQ(e.path().filename().string().rfind("tolvane-", 0), 0u) << e.path();
      EXPECT_EQ(e.status().permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all);
    }
    p.signal(sig);
    const RunResult r = p.wait();
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }

  // The archive has been created in its temporary folder.
  bool archiveStarted() const {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(tmp.path(), ec), end; !ec && it != end;
         it.increment(ec)) {
      if (std::filesystem::exists(it->path() / "build-linux.zip", ec)) return true;
    }
    return false;
  }

  // Uploads storage has received (and holds the answers of) so far.
  size_t uploadsReceived() const {
    size_t n = 0;
    for (const auto& req : fake.requests()) n += req.method == "PUT";
    return n;
  }
};

TEST_F(Interrupt, WhilePacking) {
  // A large sparse file keeps the packer busy for a few seconds.
  std::filesystem::create_directories(project.path() / "build");
  std::filesystem::resize_file(project.write("build/data.bin", ""), 6LL << 30);
  for (int sig : {SIGINT, SIGTERM}) {
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    // Packing 6 GiB takes seconds; the signal lands once the archive exists.
    interruptWhen(
        "  zipping build", "packing", [this] { return archiveStarted(); }, sig);
  }
}

TEST_F(Interrupt, WhileUploading) {
  project.write("build/game.x86_64", "elf");
  // Every signal that ends the process removes what it made.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN + 1}) {
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                R"({"upload_id":"u","put_url":")" + fake.base() + R"(/storage/u","headers":{}})");
    // Held until the fake service stops, long after the signal.
    Reply held{200, "", "text/plain", {}};
    held.delayMs = 120000;
    fake.expect("PUT", "/storage/u", held);
    const size_t before = uploadsReceived();
    interruptWhen(
        "\u2191 build-linux.zip", "uploading", [&] { return uploadsReceived() > before; }, sig);
  }
}

}  // namespace
}  // namespace tolvane::test

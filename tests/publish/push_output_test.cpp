// push where the machine's side goes wrong: a build file cut while it is
// packed, and a result that cannot be written after the release is made.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class PushFaults : public CommandTest {
 protected:
  FakeService fake;

  PushFaults() {
    project.write("tolvane.json",
                  R"({"game":"g","title":"G","builds":[{"platform":"linux","path":"build"}]})");
    env["TOLVANE_TOKEN"] = "t";
  }

  // Whether a temporary folder holds an archive that has data on disk: its
  // first entry, the build's first file, was listed by then.
  bool archiveStarted() const {
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(tmp.path(), ec)) {
      for (const auto& f : fs::directory_iterator(folder.path(), ec)) {
        if (f.path().extension() == ".zip" && fs::file_size(f.path(), ec) > 0 && !ec) return true;
      }
    }
    return false;
  }
};

// A big file cut to a fraction of its size once its archive has started is
// never released as the fraction: the build fails before anything is
// uploaded, and no archive is left.
TEST_F(PushFaults, AFileCutWhileItIsPackedFailsTheBuild) {
  const fs::path big = project.path() / "build/big.bin";
  fs::create_directories(big.parent_path());
  constexpr uintmax_t kSize = uintmax_t{4} << 30;
  { std::ofstream(big, std::ios::binary); }
  fs::resize_file(big, kSize);                   // sparse: no disk space, zeros when read
  project.write("build/readme.txt", "read me");  // after big.bin, in the walk's order

  std::atomic<bool> done{false}, cut{false};
  std::thread cutter([&] {
    while (!done && !archiveStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done) return;
    fs::resize_file(big, 1 << 20);
    cut = true;
  });
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g"})");
  const RunResult r = run({"push", "--version", "1", "--api", fake.api()});
  done = true;
  cutter.join();
  ASSERT_TRUE(cut) << "the archive was never seen: " << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "  zipping build\u2026\nerror: build: build/big.bin changed while it was packed: "
            "it was " +
                std::to_string(kSize) + " bytes when listed and is now shorter\n");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The release is made by the time the result is written: the message says
// so, on standard error, in both modes.
TEST_F(PushFaults, AResultThatCannotBeWrittenSaysTheReleaseWasMade) {
  project.write("build/game.x86_64", "elf");
  stdoutFull = true;
  const struct {
    const char* name;
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {"text", {}, "released 1.2.0, but the result could not be written: no space left on device"},
      {"JSON",
       {"--json"},
       "released 1.2.0, but the result could not be written: no space left on device"},
      {"draft",
       {"--draft"},
       "saved 1.2.0 as a draft, but the result could not be written: no space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"published"})");
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                R"({"upload_id":"u","put_url":")" + fake.base() + R"(/s"})");
    fake.expect("PUT", "/s", 200, "");
    fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1.2.0"})");
    std::vector<std::string> argv = {"push", "--version", "1.2.0", "--api", fake.api()};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    const RunResult r = run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(r.err.rfind("error:")), "error: " + c.err + "\n");
  }
}

}  // namespace
}  // namespace tolvane::test

// Packing the next build while the current one uploads: what the packing
// says comes in its build's turn, a failure too; without room, or past the
// first build ahead, builds are packed in their turn; an archive packed
// ahead and never taken goes.

#include "publish/pack_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/temp_folder.h"
#include "support/command_fixture.h"
#include "support/fake_service.h"
#include "support/string_sink.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

struct Packed {
  StringSink out, err;
  Output output{false, out, err};
  std::atomic<int> calls{0};
  std::thread::id packedOn;
  std::string folder;  // the temporary folder of the last build packed

  PackAhead::Prepare prepare(bool fail = false) {
    return [this, fail](size_t index, const Output& o) -> Result<preparedFile> {
      ++calls;
      packedOn = std::this_thread::get_id();
      o.notice("  zipping build" + std::to_string(index) + "\u2026");
      if (fail) return Error::make("build" + std::to_string(index) + ": cannot be read");
      auto temp = platform::TempFolder::create("pack-ahead-test");
      if (temp.failed()) return temp.error();
      preparedFile f;
      f.path = temp->path() + "/b.zip";
      folder = temp->path();
      f.temp.emplace(std::move(*temp));
      return f;
    };
  }
};

TEST(PackAhead, TheNextBuildsNoticesAndErrorComeInItsTurn) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    Packed p;
    PackAhead ahead(p.output, p.prepare(fail), [](uint64_t) { return true; });
    ahead.start(1, 100);
    ahead.start(2, 100);  // one ahead at most
    for (int i = 0; i < 1000 && p.calls == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(p.calls, 1);
    EXPECT_EQ(p.err.text, "") << "said while packing in the background";
    auto got = ahead.take(1);
    EXPECT_NE(p.packedOn, std::this_thread::get_id());
    EXPECT_EQ(p.err.text, "  zipping build1\u2026\n");
    ASSERT_EQ(got.failed(), fail);
    if (fail) {
      EXPECT_EQ(got.error().message(), "build1: cannot be read");
    }
    // The build after it was never started ahead: it is packed in its turn.
    auto later = ahead.take(2);
    EXPECT_EQ(p.packedOn, std::this_thread::get_id());
    EXPECT_EQ(p.err.text, "  zipping build1\u2026\n  zipping build2\u2026\n");
  }
}

TEST(PackAhead, WithoutRoomTheBuildIsPackedInItsTurn) {
  Packed p;
  uint64_t asked = 0;
  PackAhead ahead(p.output, p.prepare(), [&](uint64_t bytes) {
    asked = bytes;
    return false;
  });
  ahead.start(1, 4096);
  EXPECT_EQ(asked, 4096u);
  EXPECT_EQ(p.calls, 0);
  ASSERT_FALSE(ahead.take(1).failed());
  EXPECT_EQ(p.packedOn, std::this_thread::get_id());
}

TEST(PackAhead, AnArchivePackedAheadAndNeverTakenIsRemoved) {
  Packed p;
  {
    PackAhead ahead(p.output, p.prepare(), [](uint64_t) { return true; });
    ahead.start(1, 100);
  }
  EXPECT_EQ(p.calls, 1);
  ASSERT_FALSE(p.folder.empty());
  EXPECT_FALSE(fs::exists(p.folder));
  EXPECT_EQ(p.err.text, "") << "a build never reached says nothing";
}

TEST(PackAhead, RoomIsTheBuildsBytesInTheTemporaryFolder) {
  buildPlan folder;
  folder.Packed = true;
  folder.Tally = walkTally{2, 4096, 0, {}};
  EXPECT_GE(archiveBound(folder), 4096u);
  EXPECT_TRUE(roomToPackAhead(archiveBound(folder)));
  buildPlan file;
  file.Tally = walkTally{1, 4096, 0, {}};
  EXPECT_EQ(archiveBound(file), 0u) << "a plain file needs none";
  // More than the disk holds: 8 TiB of files.
  folder.Tally.Bytes = int64_t{1} << 43;
  EXPECT_FALSE(roomToPackAhead(archiveBound(folder)));
}

// A push of three builds over a slow storage: while the first uploads, the
// second is already packed, never a third; the output and the requests are
// what a push packing each build in its turn makes, and nothing is left.
class PushAhead : public CommandTest {
 protected:
  FakeService fake;

  PushAhead() {
    project.write("tolvane.json", R"({"game":"g","title":"G","builds":[)"
                                  R"({"platform":"linux","path":"build/linux"},)"
                                  R"({"platform":"windows","path":"build/windows"},)"
                                  R"({"platform":"web","path":"build/web"}]})");
    project.write("build/linux/game.x86_64", "elf");
    project.write("build/windows/game.exe", "MZ");
    project.write("build/web/index.html", "<html></html>");
    env["TOLVANE_TOKEN"] = "t";
  }

  size_t archivesInTmp() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(tmp.path(), ec)) {
      for (const auto& f : fs::directory_iterator(folder.path(), ec)) {
        if (f.path().extension() == ".zip") ++n;
      }
    }
    return n;
  }
};

TEST_F(PushAhead, TheNextBuildIsPackedWhileOneUploads) {
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"published"})");
  const char* names[] = {"linux", "windows", "web"};
  for (const char* name : names) {
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                std::string(R"({"upload_id":"u-)") + name + R"(","put_url":")" + fake.base() +
                    "/storage/" + name + R"(","headers":{}})");
    Reply slow;
    slow.delayMs = 300;
    fake.expect("PUT", std::string("/storage/") + name, slow);
  }
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1.0.0"})");

  std::atomic<bool> done{false};
  std::atomic<size_t> most{0};
  std::thread watcher([&] {
    while (!done) {
      most = std::max<size_t>(most, archivesInTmp());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const RunResult r = run({"push", "--version", "1.0.0", "--api", fake.api()});
  done = true;
  watcher.join();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(most, 2u) << "archives at once";
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // Each build's notices come in its turn, before its upload's.
  const size_t zip2 = r.err.find("  zipping build/windows\u2026");
  const size_t up1 = r.err.find("\u2191 linux.zip");
  const size_t up2 = r.err.find("\u2191 windows.zip");
  const size_t zip3 = r.err.find("  zipping build/web\u2026");
  ASSERT_NE(up1, std::string::npos) << r.err;
  ASSERT_NE(zip2, std::string::npos) << r.err;
  ASSERT_NE(zip3, std::string::npos) << r.err;
  EXPECT_LT(up1, zip2);
  EXPECT_LT(zip2, up2);
  EXPECT_LT(up2, zip3);
  std::vector<std::string> order;
  for (const auto& q : fake.requests()) order.push_back(q.method + " " + q.path);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "GET /api/v1/games/g", "POST /api/v1/creator/games/g/uploads",
                       "PUT /storage/linux", "POST /api/v1/creator/games/g/uploads",
                       "PUT /storage/windows", "POST /api/v1/creator/games/g/uploads",
                       "PUT /storage/web", "POST /api/v1/creator/games/g/releases"}));
}

}  // namespace
}  // namespace tolvane::test

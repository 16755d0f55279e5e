// Builds past the classic ZIP limits, pushed to the local stand-in of the
// service: a file over 4 GiB and a folder of more than 65,535 files. Slow by
// nature (tens of seconds): a program of their own, labelled slow, run by
// `make test` and left out of `make check`.

#ifdef TOLVANE_DEVSERVER_BIN

#include <filesystem>
#include <fstream>

#include "support/devserver_fixture.h"

namespace tolvane::test {
namespace {

class BigBuild : public DevServerTest {
 protected:
  void pushAndVerify(const std::string& folder) {
    ASSERT_EQ(run({"login", "--token", token}).status, 0);
    const auto r =
        run({"push", folder, "--platform", "linux", "--game", "big", "--version", "1", "--json"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    const auto stored = storedUploads();
    ASSERT_EQ(stored.size(), 1u);
    const auto t = unzipTest(stored[0]);
    EXPECT_EQ(t.status, 0) << t.out << t.err;
  }

  void SetUp() override {
    DevServerTest::SetUp();
    project.write("tolvane.json", R"({"game":"big","title":"Big"})");
  }
};

TEST_F(BigBuild, FileOverFourGiB) {
  const auto file = project.write("huge/data.bin", "");
  std::filesystem::resize_file(file, (4LL << 30) + 4096);  // sparse
  project.write("huge/readme.txt", "after the big one");
  pushAndVerify("huge");
}

TEST_F(BigBuild, MoreThan65535Files) {
  const auto dir = project.path() / "many";
  for (int d = 0; d < 66; ++d) {
    const auto sub = dir / ("d" + std::to_string(d));
    std::filesystem::create_directories(sub);
    for (int f = 0; f < 1000; ++f) std::ofstream(sub / ("f" + std::to_string(f))) << f;
  }
  pushAndVerify("many");
}

}  // namespace
}  // namespace tolvane::test

#endif

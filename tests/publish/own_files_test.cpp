// A build folder that holds the stored sign-in (a home folder, say) is
// packed without it, with a notice, in the dry run as in the push.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class OwnFiles : public CommandTest {
 protected:
  FakeService fake;
  OwnFiles() {
    env["TOLVANE_API"] = fake.api();
    home.write(".config/tolvane/config.json", R"({"token":"tok-S3CRET","user":"ada"})");
    home.write("game.x86_64", "elf");
    home.write(".config/other-app/settings.json", "{}");
  }
  std::string notice() const {
    return "note: left out \"" + configFile() +
           "\": it is tolvane's stored sign-in, which no build may carry\n";
  }
};

TEST_F(OwnFiles, TheStoredSignInIsNeverPacked) {
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})")
      .expect("GET", "/api/v1/games/g", 200, R"({"slug":"g"})");
  const auto dry = run(
      {"push", home.str(), "--platform", "linux", "--game", "g", "--version", "1", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find(notice()), std::string::npos) << dry.err;
  // JSON mode drops notices: its warnings say it instead.
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})")
      .expect("GET", "/api/v1/games/g", 200, R"({"slug":"g"})");
  const auto dryJson = run({"push", home.str(), "--platform", "linux", "--game", "g", "--version",
                            "1", "--dry-run", "--json"});
  EXPECT_EQ(dryJson.status, 0) << dryJson.out;
  EXPECT_NE(dryJson.out.find("it is tolvane's stored sign-in"), std::string::npos) << dryJson.out;

  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g"})")
      .expect("POST", "/api/v1/creator/games/g/uploads", 201,
              R"({"upload_id":"u","put_url":")" + fake.base() + R"(/s","headers":{}})")
      .expect("PUT", "/s", 200, "")
      .expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const auto r = run({"push", home.str(), "--platform", "linux", "--game", "g", "--version", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(notice()), std::string::npos) << r.err;
  // Names stand uncompressed in an archive: the neighbours are there, the
  // sign-in is not.
  std::string archive;
  for (const auto& req : fake.requests())
    if (req.method == "PUT") archive = req.body;
  EXPECT_NE(archive.find(".config/other-app/settings.json"), std::string::npos);
  EXPECT_NE(archive.find("game.x86_64"), std::string::npos);
  EXPECT_EQ(archive.find(".config/tolvane/config.json"), std::string::npos);
  EXPECT_EQ(archive.find("tok-S3CRET"), std::string::npos);

  // Packed after another build (during whose upload it may be packed), the
  // note comes once, in its own turn.
  project.write("linux/game.x86_64", "elf");
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g"})");
  for (const char* n : {"u1", "u2"})
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                std::string(R"({"upload_id":")") + n + R"(","put_url":")" + fake.base() + "/" + n +
                    R"(","headers":{}})");
  fake.expect("PUT", "/u1", 200, "")
      .expect("PUT", "/u2", 200, "")
      .expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"2"})");
  const auto two = run({"push", "linux", home.str(), "--platform", "linux", "--arch", "x64",
                        "--game", "g", "--version", "2"});
  const size_t at = two.err.find(notice());
  ASSERT_NE(at, std::string::npos) << two.err;
  EXPECT_EQ(two.err.find(notice(), at + 1), std::string::npos) << two.err;
  EXPECT_GT(at, two.err.find("zipping " + home.str())) << two.err;

  // A copy elsewhere is only a file like any other.
  std::filesystem::copy_file(configFile(), home.path() / "copy.json");
  std::filesystem::remove(configFile());
  EXPECT_EQ(
      run({"push", home.str(), "--platform", "linux", "--game", "g", "--version", "1", "--dry-run"})
          .err.find("left out"),
      std::string::npos);
}

}  // namespace
}  // namespace tolvane::test

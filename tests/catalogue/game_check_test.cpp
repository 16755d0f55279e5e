// Which answers of the game check let init and push make a game: only "not
// found". Anything else (a service down, a refusal, a body that claims 404
// under another status) fails, makes nothing and writes nothing.

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

const char* kManifest = R"({"game":"star-path","title":"Star Path","builds":[]})";

class GameCheck : public CommandTest {
 protected:
  FakeService fake;
  GameCheck() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "tok";
  }
};

const struct {
  int status;
  const char* body;
  const char* said;
} kFailedChecks[] = {
    {503, "", "HTTP 503: "},
    {502, R"({"status":404,"error":"not_found"})", "HTTP 502 not_found"},
    {403, R"({"Status":404,"message":"forbidden"})", "forbidden"},
    {401, R"({"error":"unauthorized"})", "HTTP 401 unauthorized"},
};

TEST_F(GameCheck, InitMakesNoSecondGameWhenTheCheckFails) {
  for (const auto& c : kFailedChecks) {
    project.write("tolvane.json", kManifest);
    fake.expect("GET", "/api/v1/games/star-path", c.status, c.body);
    EXPECT_RUN(run({"init"}), 1, "",
               std::string("error: could not check game \"star-path\": ") + c.said + "\n");
    EXPECT_EQ(project.read("tolvane.json"), kManifest) << c.body;
  }
  // Not found: the game is made, and the manifest points at it.
  fake.expect("GET", "/api/v1/games/star-path", 404, R"({"error":"not_found"})")
      .expect("POST", "/api/v1/creator/games", 201, R"({"slug":"star-path","url":"u"})");
  EXPECT_EQ(run({"init"}).status, 0);
}

TEST_F(GameCheck, PushMakesNoGameWhenTheCheckFails) {
  project.write("tolvane.json", R"({"game":"g","title":"G"})");
  project.write("build/win64/game.exe", "MZ");
  for (const auto& c : kFailedChecks) {
    fake.expect("GET", "/api/v1/games/g", c.status, c.body);
    const auto r = run({"push", "build/win64", "--version", "1"});
    EXPECT_EQ(r.status, 1) << c.body;
    EXPECT_TRUE(r.err.ends_with(std::string("error: ") + c.said + "\n")) << r.err;
  }
  for (const auto& req : fake.requests()) EXPECT_EQ(req.method, "GET") << req.path;
}

// A slug from the manifest cannot bend the address: it stays one segment.
TEST_F(GameCheck, SlugsNeverChangeThePath) {
  project.write("build/win64/game.exe", "MZ");
  project.write("tolvane.json", R"({"game":"../../auth/logout?x=","title":"G"})");
  fake.expect("GET", "/api/v1/games/..%2F..%2Fauth%2Flogout%3Fx%3D", 404, "")
      .expect("POST", "/api/v1/creator/games", 400, R"({"message":"bad slug"})");
  EXPECT_RUN(run({"push", "build/win64", "--version", "1"}), 1, "", "error: bad slug\n");
  project.write("tolvane.json", R"({"game":"x#frag"})");
  fake.expect("PATCH", "/api/v1/creator/games/x%23frag", 403, R"({"message":"no"})");
  EXPECT_RUN(run({"update", "--tagline", "t"}), 1, "", "error: no\n");

  // The path goes nowhere else, so "." and ".." are refused outright.
  for (const char* slug : {".", ".."}) {
    const std::string refusal = std::string("error: game \"") + slug + "\" is not a game's slug\n";
    EXPECT_RUN(run({"update", "--game", slug, "--tagline", "t"}), 1, "", refusal);
    EXPECT_RUN(run({"push", "build/win64", "--game", slug, "--version", "1"}), 1, "", refusal);
    EXPECT_RUN(run({"media", "build/win64/game.exe", "--game", slug}), 1, "", refusal);
  }
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].path, "/api/v1/creator/games/x%23frag");
}

}  // namespace
}  // namespace tolvane::test

// Flags a command does not declare: refused by the commands that change
// something, before anything is sent or written; warned of by those that
// only ask; in text and JSON mode.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class UnknownFlags : public CommandTest {
 protected:
  FakeService fake;
  UnknownFlags() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "t";
  }
};

TEST_F(UnknownFlags, AreRefusedWhereSomethingWouldChange) {
  project.write("shot.png", "png");
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"update", "--tagline", "Fly", "--stauts", "published"},
       "unknown flag --stauts for update (did you mean --status?)"},
      {{"update", "--game", "g", "--verbose=1", "--titel=New"},
       "unknown flag --titel for update (did you mean --title?)"},
      {{"create", "Star Path", "--slgu", "star-path"},
       "unknown flag --slgu for create (did you mean --slug?)"},
      {{"init", "--title", "Star Path", "--tag", "arcade"},
       "unknown flag --tag for init (did you mean --tags?)"},
      {{"media", "shot.png", "--knd", "cover", "--game", "g"},
       "unknown flag --knd for media (did you mean --kind?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    EXPECT_RUN(run(c.words), 1, "", "error: " + c.message + "\n");
    auto json = c.words;
    json.push_back("--json");
    EXPECT_RUN(run(json), 1, "{\"error\":\"" + c.message + "\"}\n", "");
  }
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(project.path() / "tolvane.json"));
}

TEST_F(UnknownFlags, AreWarnedOfWhereNothingChanges) {
  const char* me = R"({"id":1,"username":"ada","role":"creator"})";
  fake.expect("GET", "/api/v1/me", 200, me);
  EXPECT_RUN(run({"whoami", "--user", "x"}), 0, "ada (creator)\n",
             "warning: ignoring unknown flag --user\n");
  fake.expect("GET", "/api/v1/me", 200, me);
  const auto json = run({"whoami", "--user", "x", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");

  fake.expect("GET", "/api/v1/creator/games", 200, R"({"games":[]})");
  const auto games = run({"ls", "--al"});
  EXPECT_EQ(games.status, 0);
  EXPECT_EQ(games.err, "warning: ignoring unknown flag --al\n");
  // open takes no flag of its own: the slip swallows the slug, and says so.
  EXPECT_RUN(run({"open", "--gaem", "g"}), 0, fake.base() + "/games/\n",
             "warning: ignoring unknown flag --gaem\n");

  // Where no flag changes anything, nothing is said.
  for (const std::vector<std::string>& quiet :
       {std::vector<std::string>{"version", "--verbose"}, {"help", "--all"}}) {
    const auto r = run(quiet);
    EXPECT_EQ(r.status, 0) << quiet[0];
    EXPECT_EQ(r.err, "") << quiet[0];
  }
}

// A manifest that does not decode stops only what needs something from it.
TEST_F(UnknownFlags, ABrokenManifestStopsOnlyWhatNeedsIt) {
  project.write("tolvane.json", "{\"game\": \"g\",}\n");
  project.write("shot.png", "png");
  // The problem as the refusing commands name it.
  const auto refusedOpen = run({"open"});
  ASSERT_EQ(refusedOpen.status, 1);
  ASSERT_EQ(refusedOpen.err.rfind("error: tolvane.json: line 1, column ", 0), 0u)
      << refusedOpen.err;
  const std::string problem = refusedOpen.err.substr(7, refusedOpen.err.size() - 8);
  const std::string warning = "warning: " + problem + "; going on without it\n";

  EXPECT_RUN(run({"open", "star-path"}), 0, fake.base() + "/games/star-path\n", warning);
  fake.expect("PATCH", "/api/v1/creator/games/g", 200, R"({"slug":"g","url":"u"})");
  EXPECT_RUN(run({"update", "--game", "g", "--tagline", "Fly"}), 0, "Updated g: u\n", warning);
  fake.expect("POST", "/api/v1/creator/games/g/media", 200, R"({"url":"m"})");
  EXPECT_RUN(run({"media", "shot.png", "--game", "g"}), 0, "",
             warning + "\u2713 shot.png uploaded as screenshot\n");
  fake.expect("PATCH", "/api/v1/creator/games/g", 200, R"({"slug":"g","url":"u"})");
  const auto json = run({"update", "--game", "g", "--tagline", "Fly", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  fake.verify();

  // What would take the game, or more, from the file refuses.
  const std::vector<std::vector<std::string>> refused = {
      {"update", "--tagline", "Fly"},
      {"update", "--game", "g", "--from-manifest"},
      {"media", "shot.png"},
      {"push", "--version", "1", "--game", "g"},
  };
  for (const auto& words : refused) {
    SCOPED_TRACE(words[0]);
    EXPECT_RUN(run(words), 1, "", "error: " + problem + "\n");
  }
  EXPECT_EQ(fake.requests().size(), 3u);
  EXPECT_EQ(project.read("tolvane.json"), "{\"game\": \"g\",}\n");
}

}  // namespace
}  // namespace tolvane::test

// A value flag must get a value of its own on every command that changes
// something, and a list flag given twice keeps both values.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

// The address and token are set for every case, so a refusal cannot be put down to a missing
// sign-in. The three files under build/linux feed the dry run of push: one real build file and two
// that the --ignore patterns take out.
class FlagValues : public CommandTest {
 protected:
  FakeService fake;
  FlagValues() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "t";
    project.write("shot.png", "png");
    project.write("build/linux/game.x86_64", "elf");
    project.write("build/linux/game.log", "log");
    project.write("build/linux/crash.tmp", "tmp");
  }

  // Looks at the first request to the path, so a second one to the same path goes unseen. Parsing
  // runs with exceptions off: a malformed body becomes a discarded value that fails the comparison
  // and does not throw.
  nlohmann::json bodyOf(const std::string& path) const {
    for (const auto& req : fake.requests())
      if (req.path == path) return nlohmann::json::parse(req.body, nullptr, false);
    // ASSERT_* cannot be used in a function that returns a value, so the failure is recorded and
    // null handed back. Indexing that null with "tags" yields null again, which then compares
    // unequal.
    ADD_FAILURE() << "no request to " << path;
    return nullptr;
  }
};

TEST_F(FlagValues, AFlagOrNothingIsNoValueWhereSomethingChanges) {
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"update", "--game", "g", "--title", "--tagline", "X"},
       "--title needs a value, but the next argument is the flag --tagline; give --title its "
       "value first"},
      {{"update", "--game", "g", "--tags", "a", "--tags", "--status=draft"},
       "--tags needs a value, but the next argument is the flag --status=draft; give --tags its "
       "value first"},
      {{"create", "Star Path", "--slug"},
       "--slug needs a value, but nothing follows it; give --slug its value, or leave it out"},
      {{"init", "--title", "--", "Star Path"},
       "--title needs a value, but the next argument is --; give --title its value first"},
      {{"media", "shot.png", "--kind", "--game", "g"},
       "--kind needs a value, but the next argument is the flag --game; give --kind its value "
       "first"},
      {{"push", "build/linux", "--version", "1", "--ignore", "--dry-run"},
       "--ignore needs a value, but the next argument is the flag --dry-run; give --ignore its "
       "value first"},
      {{"update", "--game", "g", "--tagline", "Fly", "--api"},
       "--api needs a value, but nothing follows it; give --api its value, or leave it out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_RUN(run(c.words), 1, "", "error: " + c.message + "\n");
  }
  // One service serves all the cases, so a single look after the loop covers each of them: no
  // command may have sent anything before it refused.
  EXPECT_TRUE(fake.requests().empty());
  // The init case would be the one to leave a manifest behind.
  EXPECT_FALSE(std::filesystem::exists(project.path() / "tolvane.json"));
}

TEST_F(FlagValues, AValueBehindEqualsIsTakenAsWritten) {
  fake.expect("PATCH", "/api/v1/creator/games/g", 200, R"({"slug":"g","url":"u"})");
  const auto r = run({"update", "--game", "g", "--tagline=--draft"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Comparing the whole body also shows that --draft was not read as a flag of its own and that no
  // other field was sent.
  EXPECT_EQ(bodyOf("/api/v1/creator/games/g"), nlohmann::json({{"tagline", "--draft"}}));
}

TEST_F(FlagValues, AListFlagGivenTwiceKeepsEveryValue) {
  fake.expect("PATCH", "/api/v1/creator/games/g", 200, R"({"slug":"g","url":"u"})");
  const auto update = run({"update", "--game", "g", "--tags", "arcade", "--tags", "space,retro"});
  EXPECT_EQ(update.status, 0) << update.err;
  // Each --tags is split at its commas and added to what came before, in the order typed:
  // "arcade", then "space,retro", makes three tags.
  EXPECT_EQ(bodyOf("/api/v1/creator/games/g")["tags"],
            nlohmann::json({"arcade", "space", "retro"}));

  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  const auto dry = run({"push", "build/linux", "--version", "1", "--game", "g", "--dry-run",
                        "--json", "--ignore", "*.log", "--ignore", "*.tmp"});
  EXPECT_EQ(dry.status, 0) << dry.out;
  const auto plan = nlohmann::json::parse(dry.out, nullptr, false);
  // "*.log" takes out game.log and "*.tmp" takes out crash.tmp, which leaves game.x86_64 as the
  // one entry. If the second --ignore replaced the first, these would be 1 and 2.
  EXPECT_EQ(plan["builds"][0]["left_out"], 2) << dry.out;
  EXPECT_EQ(plan["builds"][0]["entries"], 1) << dry.out;
}

}  // namespace
}  // namespace tolvane::test

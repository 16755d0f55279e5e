// Flags a command does not know: a warning on standard error for the
// commands that change something or ask the service, nothing in JSON mode,
// and silence where a flag cannot matter.

#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class UnknownFlags : public CliTest {
 protected:
  FakeService fake;
  UnknownFlags() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "t";
  }
};

TEST_F(UnknownFlags, AreNamedWithTheClosestKnownFlagAndOtherwiseIgnored) {
  const char* kNothing =
      "error: nothing to update; pass e.g. --tagline \"\u2026\" or --status published\n";
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"update", "--game", "g", "--stauts", "published"},
       "warning: ignoring unknown flag --stauts (did you mean --status?)\n" +
           std::string(kNothing)},
      {{"update", "--game", "g", "--verbose=1", "--titel=New"},
       "warning: ignoring unknown flag --titel (did you mean --title?)\n"
       "warning: ignoring unknown flag --verbose\n" +
           std::string(kNothing)},
      {{"media", "shot.png", "--knd", "cover", "--game", "g"},
       "warning: ignoring unknown flag --knd (did you mean --kind?)\n"
       "error: open shot.png: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    EXPECT_RUN(run(c.argv), 1, "", c.err);
  }

  // The command still runs, and the warning comes before what it prints.
  fake.expect("GET", "/api/v1/me", 200, R"({"id":1,"username":"ada","role":"creator"})");
  EXPECT_RUN(run({"whoami", "--user", "x"}), 0, "ada (creator)\n",
             "warning: ignoring unknown flag --user\n");
  fake.expect("GET", "/api/v1/me", 200, R"({"id":1,"username":"ada","role":"creator"})");
  const auto json = run({"whoami", "--user", "x", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");

  // Where no flag changes anything, nothing is said.
  for (const std::vector<std::string>& quiet :
       {std::vector<std::string>{"version", "--verbose"}, {"help", "--all"}}) {
    const auto r = run(quiet);
    EXPECT_EQ(r.status, 0) << quiet[0];
    EXPECT_EQ(r.err, "") << quiet[0];
  }
}

}  // namespace
}  // namespace tolvane::test

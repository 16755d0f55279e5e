// The command-line spine as a user sees it: usage, version, rejection of
// unknown words, and exit statuses.

#include "app/usage.h"
#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class Spine : public CliTest {
 protected:
  // A strict fake that expects nothing: any request fails the test.
  FakeService noRequests;
  Spine() { env["TOLVANE_API"] = noRequests.api(); }
};

TEST_F(Spine, UsageAndHelp) {
  const std::string usage = usageText();
  const std::vector<std::vector<std::string>> cases = {
      {}, {"help"}, {"help", "--json"}, {"version", "--help"}, {"push", "-h"}, {"nosuch", "--help"},
  };
  for (const auto& argv : cases) {
    SCOPED_TRACE(::testing::PrintToString(argv));
    EXPECT_RUN(run(argv), 0, usage, "");
  }
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 18);
  EXPECT_NE(usage.find("  tolvane login [--token TOKEN]       Sign in"), std::string::npos);
  EXPECT_NE(usage.find("\nDocs: https://tolvane.games/docs/cli\n"), std::string::npos);
}

TEST_F(Spine, Version) {
  EXPECT_RUN(run({"version"}), 0, "tolvane 0.1.0 (linux/amd64)\n", "");
  EXPECT_RUN(run({"-v"}), 0, "tolvane 0.1.0 (linux/amd64)\n", "");
  EXPECT_RUN(run({"--version", "--json"}), 0, "{\n  \"version\": \"0.1.0\"\n}\n", "");
}

TEST_F(Spine, UnknownWordsAreRejectedWithStatus2) {
  const std::string usage = usageText();
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"--help"}, "unknown command \"--help\"\n\n"},
      {{"-h"}, "unknown command \"-h\"\n\n"},
      {{"--json", "whoami"}, "unknown command \"--json\"\n\n"},
      {{"Version"}, "unknown command \"Version\"\n\n"},
      {{"LS"}, "unknown command \"LS\"\n\n"},
      {{""}, "unknown command \"\"\n\n"},
      {{"bogus", "--json"}, "unknown command \"bogus\"\n\n"},
      {{"tab\tword"}, "unknown command \"tab\\tword\"\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    EXPECT_RUN(run(c.argv), 2, usage, c.err);
  }
}

TEST_F(Spine, AReaderThatWentAwayDoesNotChangeTheStatus) {
  RunOptions opts = options();
  const auto r = runProcess("/bin/bash",
                            {"-c", std::string("(sleep 0.3; exec ") + TOLVANE_BIN +
                                       " version) | true; echo ${PIPESTATUS[0]}"},
                            opts);
  EXPECT_EQ(r.out, "0\n");
}

}  // namespace
}  // namespace tolvane::test

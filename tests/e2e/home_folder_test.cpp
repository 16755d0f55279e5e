// Without an absolute home folder there is nowhere private to keep a
// sign-in: it is refused, and never stored in the folder the user is in
// (where `push .` or `git add -A` would pick it up).

#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class NoHome : public CliTest {
 protected:
  FakeService fake;  // strict: a request would fail the test
  NoHome() { env["TOLVANE_API"] = fake.api(); }
};

TEST_F(NoHome, SignInIsRefusedAndNothingIsStoredHere) {
  const std::string refusal =
      "error: no folder to keep the sign-in in: HOME is unset, empty or not an absolute path; "
      "set it (or XDG_CONFIG_HOME), or give the token as TOLVANE_TOKEN\n";
  const struct {
    const char* name;
    std::optional<std::string> home;
  } cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"relative", "me"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.home) {
      env["HOME"] = *c.home;
    } else {
      env.erase("HOME");
    }
    EXPECT_RUN(run({"login", "--token", "tok-S3CRET"}), 1, "", refusal);
    EXPECT_RUN(run({"login", "--no-browser"}), 1, "", refusal);
    EXPECT_RUN(run({"logout"}), 0, "Signed out.\n", "");
    EXPECT_TRUE(std::filesystem::is_empty(project.path()));
  }
  // XDG_CONFIG_HOME, when absolute, is a folder of its own.
  env["XDG_CONFIG_HOME"] = home.str() + "/xdg";
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  EXPECT_RUN(run({"login", "--token", "tok-S3CRET"}), 0, "Signed in as ada\n", "");
  EXPECT_TRUE(std::filesystem::exists(home.path() / "xdg/tolvane/config.json"));
  EXPECT_TRUE(std::filesystem::is_empty(project.path()));
}

}  // namespace
}  // namespace tolvane::test

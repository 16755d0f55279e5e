// whoami and logout against the scripted service: the client's requests,
// error answers and the stored settings.

#include <sys/stat.h>

#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

const char* kMe = R"({"id":7,"username":"ada","role":"creator","creator":true,"extra":1})";
const char* kNotSignedIn = "not signed in: run `tolvane login` (or set TOLVANE_TOKEN)";

class Account : public CliTest {
 protected:
  FakeService fake;
  Account() { env["TOLVANE_API"] = fake.api(); }
};

TEST_F(Account, WhoamiNeedsAToken) {
  EXPECT_RUN(run({"whoami"}), 1, "", std::string("error: ") + kNotSignedIn + "\n");
  EXPECT_RUN(run({"whoami", "--json"}), 1, std::string("{\"error\":\"") + kNotSignedIn + "\"}\n",
             "");
}

TEST_F(Account, WhoamiSendsExactlyTheClientHeaders) {
  env["TOLVANE_TOKEN"] = "tok-1";
  fake.expect("GET", "/api/v1/me", 200, kMe);
  EXPECT_RUN(run({"whoami"}), 0, "ada (creator)\n", "");

  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [k, v] : reqs[0].headers) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"authorization", "host", "user-agent"}));
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[0].header("user-agent"), "tolvane-cli/0.1.0");
  EXPECT_EQ(reqs[0].body, "");
}

TEST_F(Account, WhoamiJsonAndStoredToken) {
  // The token comes from the file this time, and the role may be empty.
  home.write(".config/tolvane/config.json", R"({"token":"stored","user":"x"})");
  fake.expect("GET", "/api/v1/me", 200, R"({"id":1,"username":"bo","role":""})");
  EXPECT_RUN(run({"whoami"}), 0, "bo ()\n", "");
  fake.expect("GET", "/api/v1/me", 200, kMe);
  EXPECT_RUN(run({"whoami", "--json"}), 0,
             "{\n  \"id\": 7,\n  \"username\": \"ada\",\n  \"role\": \"creator\",\n"
             "  \"creator\": true\n}\n",
             "");
  EXPECT_EQ(fake.requests()[0].header("authorization"), "Bearer stored");
}

TEST_F(Account, ErrorAnswersAndTransportFailures) {
  env["TOLVANE_TOKEN"] = "t";
  const struct {
    int status;
    std::string body, message;
  } cases[] = {
      {401, R"({"error":"unauthorized","message":"token expired"})", "token expired"},
      {403, R"({"error":"forbidden"})", "HTTP 403 forbidden"},
      {500, "", "HTTP 500: "},
      {502, "\n <h1>Bad gateway</h1> \n", "HTTP 502: <h1>Bad gateway</h1>"},
  };
  for (const auto& c : cases) {
    fake.expect("GET", "/api/v1/me", Reply{c.status, c.body, "text/html", {}});
    EXPECT_RUN(run({"whoami"}), 1, "", "error: " + c.message + "\n");
  }
  fake.expect("GET", "/api/v1/me", 200, "{not json");
  const auto bad = run({"whoami"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("error: invalid JSON", 0), 0u) << bad.err;

  // Nothing listens on port 9 of the loopback.
  const auto refused = run({"whoami", "--api", "http://127.0.0.1:9/api/v1/"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("error: Get \"http://127.0.0.1:9/api/v1/me\": ", 0), 0u)
      << refused.err;

  // Without a scheme the token would go out in the clear: nothing is sent.
  for (const char* api : {"127.0.0.1:9/api/v1", "ftp://127.0.0.1:9/api/v1"}) {
    env["TOLVANE_API"] = api;
    EXPECT_RUN(run({"whoami"}), 1, "",
               "error: API address \"" + std::string(api) +
                   "\" must start with https:// (or http:// for a local service)\n");
  }
}

TEST_F(Account, LogoutWithoutTokenMakesNoCallAndClearsTheFile) {
  EXPECT_RUN(run({"logout", "--json"}), 0, "{\n  \"ok\": true\n}\n", "");
  EXPECT_EQ(readFile(configFile()), "{\n  \"token\": \"\",\n  \"api\": \"" + fake.api() + "\"\n}");
  struct stat st;
  ASSERT_EQ(stat(configFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Account, LogoutSignsOutAtTheServiceAndNotesItsFailure) {
  home.write(".config/tolvane/config.json", R"({"token":"old","user":"ada"})");
  env.erase("TOLVANE_API");
  fake.expect("POST", "/api/v1/auth/logout", 500, "");
  EXPECT_RUN(run({"logout", "--api", fake.api() + "/"}), 0, "Signed out.\n",
             "warning: the service did not confirm the sign-out (HTTP 500: ); the token may stay "
             "valid until it expires\n");
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer old");
  EXPECT_FALSE(reqs[0].hasHeader("content-type"));
  EXPECT_EQ(reqs[0].body, "");
  // The base given with --api is the one stored, without its trailing slash.
  EXPECT_EQ(readFile(configFile()), "{\n  \"token\": \"\",\n  \"api\": \"" + fake.api() + "\"\n}");

  // With the built-in base, only the empty token is stored; an unreachable
  // service still ends in success.
  EXPECT_RUN(run({"logout", "--api", "https://tolvane.games/api/v1"}), 0, "Signed out.\n", "");
  EXPECT_EQ(readFile(configFile()), "{\n  \"token\": \"\"\n}");

  // Signed in, the same again.
  home.write(".config/tolvane/config.json", R"({"token":"old","user":"ada"})");
  fake.expect("POST", "/api/v1/auth/logout", 204, "");
  EXPECT_RUN(run({"logout", "--api", fake.api()}), 0, "Signed out.\n", "");
}

// The next run would still be signed in: that is a failure, told after the
// service has been asked to end the sign-in, in both modes.
TEST_F(Account, LogoutReportsASignInItCouldNotClear) {
  home.write(".config", "a plain file where the folder should be");
  const std::string message =
      "could not clear the stored sign-in: mkdir " + home.str() + "/.config: not a directory";
  EXPECT_RUN(run({"logout"}), 1, "", "error: " + message + "\n");
  EXPECT_RUN(run({"logout", "--json"}), 1, "{\"error\":\"" + message + "\"}\n", "");
  // The environment's token is not the one to end: it goes nowhere.
  env["TOLVANE_TOKEN"] = "from-env";
  EXPECT_RUN(run({"logout", "--json"}), 1, "{\"error\":\"" + message + "\"}\n", "");
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace tolvane::test

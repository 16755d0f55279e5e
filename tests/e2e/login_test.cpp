// login both ways as a process against the scripted service: the exact
// output, the stored file and its mode, standard input, the machine's name
// and the browser handler. Device approval that polls runs in-process on a
// clock that does not sleep (tests/account/login_command_test.cpp).

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "platform/platform.h"
#include "support/cli_fixture.h"
#include "support/fake_service.h"
#include "support/sign_in_answers.h"
#include "support/wait.h"

namespace tolvane::test {
namespace {

const char* kTimedOut = "sign-in timed out; run `tolvane login` again";

class Login : public CliTest {
 protected:
  FakeService fake;
  Login() { env["TOLVANE_API"] = fake.api(); }
  void expectMode0600() {
    struct stat st;
    ASSERT_EQ(stat(configFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
};

TEST_F(Login, TokenWayProvesStoresAndPrints) {
  // The token given replaces the one from the environment for the proof.
  env["TOLVANE_TOKEN"] = "env-token";
  const char* me = R"({"id":7,"username":"ada","role":"user","creator":false})";
  fake.expect("GET", "/api/v1/me", 200, me);
  const auto text = run({"login", "--token", kSecret});
  // No creator note on this way, whatever the account says.
  EXPECT_RUN(text, 0, "Signed in as ada\n", "");
  expectNoSecret(text);
  EXPECT_EQ(readFile(configFile()), storedFile(kSecret, fake.api(), "ada"));
  expectMode0600();

  fake.expect("GET", "/api/v1/me", 200, me);
  const auto js = run({"login", "--json", std::string("--token=") + kSecret});
  EXPECT_RUN(js, 0,
             "{\n  \"id\": 7,\n  \"username\": \"ada\",\n  \"role\": \"user\",\n"
             "  \"creator\": false\n}\n",
             "");
  expectNoSecret(js);

  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + kSecret);
}

TEST_F(Login, RejectedTokenStoresNothing) {
  const std::string before = R"({"token":"old","user":"bo"})";
  home.write(".config/tolvane/config.json", before);
  const struct {
    int status;
    const char* body;
    const char* message;
  } cases[] = {
      {401, R"({"error":"unauthorized","message":"invalid token"})", "invalid token"},
      {403, R"({"error":"forbidden"})", "HTTP 403 forbidden"},
  };
  for (const auto& k : cases) {
    fake.expect("GET", "/api/v1/me", k.status, k.body);
    const auto r = run({"login", "--token", kSecret});
    EXPECT_RUN(r, 1, "", std::string("error: token rejected: ") + k.message + "\n");
    expectNoSecret(r);
  }
  fake.expect("GET", "/api/v1/me", 401, R"({"message":"invalid token"})");
  EXPECT_RUN(run({"login", "--json", "--token", kSecret}), 1,
             "{\"error\":\"token rejected: invalid token\"}\n", "");

  const auto refused = run({"login", "--token", kSecret, "--api", "http://127.0.0.1:9/api/v1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("error: token rejected: Get \"http://127.0.0.1:9/api/v1/me\": ", 0),
            0u)
      << refused.err;
  expectNoSecret(refused);

  EXPECT_EQ(readFile(configFile()), before);
}

TEST_F(Login, DeviceFailsBeforeAnyPoll) {
  const std::string before = R"({"token":"old","user":"bo"})";
  home.write(".config/tolvane/config.json", before);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string body, err;
  } cases[] = {
      // An empty --token starts device approval too.
      {{"login", "--no-browser", "--token="},
       200,
       deviceCode(R"(,"interval":5,"expires_in":0)"),
       std::string(kAnnouncement) + "error: " + kTimedOut + "\n"},
      {{"login", "--no-browser", "--token"},
       200,
       deviceCode(""),
       std::string(kAnnouncement) + "error: " + kTimedOut + "\n"},
      {{"login", "--no-browser"},
       503,
       R"({"error":"off","message":"device sign-in is switched off"})",
       "error: device sign-in is switched off\n"},
  };
  for (const auto& k : cases) {
    // The scripted service holds no poll: one would fail the test.
    fake.expect("POST", "/api/v1/auth/device", k.status, k.body);
    EXPECT_RUN(run(k.args), 1, "", k.err);
  }
  EXPECT_EQ(readFile(configFile()), before);
  // The device is named after the machine the run is on.
  EXPECT_EQ(fake.requests().at(0).body, R"({"client":"cli","device_name":"tolvane CLI on )" +
                                            platform::hostName().value_or("") + "\"}");
}

TEST_F(Login, BrowserHandlerGetsTheAddressAndStaysQuiet) {
  const auto handler = project.write("bin/xdg-open",
                                     "#!/bin/sh\n"
                                     "printf '%s\\n' \"$*\" >> '" +
                                         tmp.str() +
                                         "/opened'\n"
                                         "echo 'handler says hello'\n"
                                         "echo 'handler complains' >&2\n");
  ASSERT_EQ(chmod(handler.c_str(), 0755), 0);
  env["PATH"] = project.str() + "/bin:" + env["PATH"];

  const std::string other = "https://tolvane.test/device?code=OTHER";
  const struct {
    std::vector<std::string> args;
    std::string address;
  } cases[] = {
      {{"login", "--no-browser"}, kAddress},
      // Not a web address: the desktop's handler would open it all the same.
      {{"login"}, "file:///etc/passwd"},
      {{"login"}, other},
  };
  for (const auto& k : cases) {
    fake.expect("POST", "/api/v1/auth/device", 200, deviceCode(R"(,"expires_in":0)", k.address));
    const auto r = run(k.args);
    EXPECT_RUN(r, 1, "",
               "\nTo sign in, open:\n\n    " + k.address +
                   "\n\nand confirm the code  WXYZ-2468\n\nWaiting for approval…\n"
                   "error: " +
                   kTimedOut + "\n");
  }
  // The last run's handler is the only one that ran; the runs before it
  // ended before it started.
  const auto opened = std::filesystem::path(tmp.str()) / "opened";
  EXPECT_TRUE(waitUntil([&] { return !readFile(opened).empty(); }, std::chrono::seconds(10)))
      << "the browser handler wrote nothing to " << opened << " within 10 s";
  EXPECT_EQ(readFile(opened), other + "\n");
}

TEST_F(Login, SignOutAfterwards) {
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  ASSERT_EQ(run({"login", "--token", kSecret}).status, 0);
  // An unreachable service does not stop the sign-out; the base in effect is
  // the one stored.
  const RunResult unreachable = run({"logout", "--api", "http://127.0.0.1:9/api/v1"});
  EXPECT_EQ(unreachable.status, 0);
  EXPECT_EQ(unreachable.out, "Signed out.\n");
  EXPECT_TRUE(
      unreachable.err.starts_with("warning: the service did not confirm the sign-out (Post "
                                  "\"http://127.0.0.1:9/api/v1/auth/logout\": "))
      << unreachable.err;
  EXPECT_TRUE(unreachable.err.ends_with("); the token may stay valid until it expires\n"))
      << unreachable.err;
  EXPECT_EQ(readFile(configFile()),
            "{\n  \"token\": \"\",\n  \"api\": \"http://127.0.0.1:9/api/v1\"\n}");

  // With a token in the environment, the stored sign-in is the one ended
  // (revoked, then cleared); the environment's is sent nowhere and stays in
  // effect, as the notice says.
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  ASSERT_EQ(run({"login", "--token", kSecret}).status, 0);
  env["TOLVANE_TOKEN"] = "env-token";
  fake.expect("POST", "/api/v1/auth/logout", 204, "")
      .expect("GET", "/api/v1/me", 200, R"({"username":"ada","role":"user"})");
  EXPECT_RUN(run({"logout"}), 0, "Signed out.\n",
             "note: TOLVANE_TOKEN is still set, and commands still sign in with it; unset it to "
             "stop that\n");
  EXPECT_EQ(readFile(configFile()), "{\n  \"token\": \"\",\n  \"api\": \"" + fake.api() + "\"\n}");
  EXPECT_RUN(run({"whoami"}), 0, "ada (user)\n", "");
  // Nothing stored: nothing to revoke, and the environment's token still
  // goes nowhere.
  EXPECT_RUN(run({"logout", "--json"}), 0, "{\n  \"ok\": true\n}\n", "");
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[2].path, "/api/v1/auth/logout");
  EXPECT_EQ(reqs[2].header("authorization"), std::string("Bearer ") + kSecret);
  EXPECT_EQ(reqs[3].header("authorization"), "Bearer env-token");
}

}  // namespace
}  // namespace tolvane::test

namespace tolvane::test {
namespace {

class LoginStdin : public CliTest {
 protected:
  FakeService fake;
  LoginStdin() { env["TOLVANE_API"] = fake.api(); }
};

TEST_F(LoginStdin, TokenFromStandardInput) {
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada","role":"creator","creator":true})");
  RunOptions opts = options();
  opts.stdinData = "  piped-secret\n";
  const RunResult r = runTolvane({"login", "--token", "-"}, opts);
  EXPECT_RUN(r, 0, "Signed in as ada\n", "");
  EXPECT_EQ(fake.requests().at(0).header("authorization"), "Bearer piped-secret");
  EXPECT_NE(readFile(configFile()).find("\"token\": \"piped-secret\""), std::string::npos);

  opts.stdinData = " \n";
  EXPECT_RUN(runTolvane({"login", "--token", "-"}, opts), 1, "",
             "error: no token on standard input\n");
}

TEST_F(LoginStdin, ConfigFolderThatCannotBeMadeFailsTheSignIn) {
  home.write(".config", "a plain file where the folder should be");
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  EXPECT_RUN(run({"login", "--token", "tok"}), 1, "",
             "error: mkdir " + home.str() + "/.config: not a directory\n");
  EXPECT_EQ(home.read(".config"), "a plain file where the folder should be");
}

}  // namespace
}  // namespace tolvane::test

// Device sign-in run in-process on a clock that only moves when the command
// pauses: the requests, the exact output in both modes, the pauses between
// polls, the stored sign-in and the browser.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_fixture.h"
#include "support/fake_service.h"
#include "support/sign_in_answers.h"

namespace tolvane::test {
namespace {

// Sent with status 400 like a real refusal, so the command has to tell waiting from failure by the
// error code in the body.
const char* kPending = R"({"error":"authorization_pending"})";

// The username is pasted into the JSON unescaped, so pass only names without quotes or
// backslashes. The fixed id 7 and role "user" reappear in the output that the JSON test expects.
std::string approved(const std::string& username, bool creator) {
  return std::string(R"({"token":")") + kSecret + R"(","user":{"id":7,"username":")" + username +
         R"(","role":"user","creator":)" + (creator ? "true" : "false") + "}}";
}

// Runs go to the scripted service through TOLVANE_API unless a test passes --api, which wins over
// it.
class DeviceLogin : public CommandTest {
 protected:
  FakeService fake;
  DeviceLogin() { env["TOLVANE_API"] = fake.api(); }
};

TEST_F(DeviceLogin, PendingThenApproved) {
  // An earlier sign-in is replaced; until then the client still holds its
  // token and sends it, as with every call.
  home.write(".config/tolvane/config.json", R"({"token":"old-token","user":"bo"})");
  // Private, as the earlier sign-in made it.
  std::filesystem::permissions(home.path() / ".config/tolvane", std::filesystem::perms(0700));
  // Three requests are scripted: one for the code, a poll answered pending, and a poll answered
  // with the approval.
  fake.expect("POST", "/api/v1/auth/device", 200, deviceCode(R"(,"interval":2,"expires_in":60)"))
      .expect("POST", "/api/v1/auth/device/token", 400, kPending)
      .expect("POST", "/api/v1/auth/device/token", 200, approved("ada", false));
  const auto r = run({"login", "--no-browser"});
  // The link in the note is built on the site address, without the /api/v1 that the requests
  // carry.
  EXPECT_RUN(r, 0,
             "Signed in as ada\nNote: your account isn't a creator yet. Become one at " +
                 fake.base() + "/creators\n",
             kAnnouncement);
  expectNoSecret(r);
  // One pause before each poll.
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 2000}));
  EXPECT_TRUE(system.opened.empty());

  const auto reqs = fake.requests();
  // An ASSERT, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body, R"({"client":"cli","device_name":"tolvane CLI on test-host"})");
  EXPECT_EQ(reqs[1].body, R"({"device_code":"dev-1"})");
  EXPECT_EQ(reqs[2].body, R"({"device_code":"dev-1"})");
  for (const auto& q : reqs) {
    EXPECT_EQ(q.header("content-type"), "application/json");
    EXPECT_EQ(q.header("authorization"), "Bearer old-token");
  }
  // The whole file is replaced: neither old-token nor its user "bo" is left in it.
  EXPECT_EQ(readFile(configFile()), storedFile(kSecret, fake.api(), "ada"));
}

TEST_F(DeviceLogin, CreatorNoteWithAnotherBase) {
  // A base that does not end in /api/v1 is the site address itself.
  const std::string base = fake.base() + "/svc";
  const struct {
    bool creator;
    std::string out;
  } cases[] = {
      {false, "Signed in as bo\nNote: your account isn't a creator yet. Become one at " + base +
                  "/creators\n"},
      {true, "Signed in as bo\n"},
  };
  // Each run is approved at its first poll and so pauses once. The sleeps are not cleared between
  // runs, so the two entries checked after the loop are one from each.
  for (const auto& k : cases) {
    fake.expect("POST", "/svc/auth/device", 200, deviceCode(R"(,"interval":1,"expires_in":60)"))
        .expect("POST", "/svc/auth/device/token", 200, approved("bo", k.creator));
    // The base is given with a trailing slash, yet the request paths have no double slash and the
    // stored base has none at its end.
    EXPECT_RUN(run({"login", "--no-browser", "--api", base + "/"}), 0, k.out, kAnnouncement);
    EXPECT_EQ(readFile(configFile()), storedFile(kSecret, base, "bo"));
  }
  // An interval of 1 second is taken as 2.
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 2000}));
}

// In JSON mode standard output carries two documents in a row, first the waiting one and then the
// account or the error. A reader has to parse a stream, not a single value.
TEST_F(DeviceLogin, JsonWritesTwoDocuments) {
  const std::string waiting =
      "{\n  \"status\": \"waiting\",\n  \"user_code\": \"WXYZ-2468\",\n"
      "  \"verification_uri_complete\": \"https://tolvane.test/device?code=WXYZ-2468\"\n}\n";
  fake.expect("POST", "/api/v1/auth/device", 200, deviceCode(R"(,"expires_in":60)"))
      .expect("POST", "/api/v1/auth/device/token", 200, approved("ada", false));
  const auto ok = run({"login", "--json", "--no-browser"});
  EXPECT_RUN(ok, 0,
             waiting +
                 "{\n  \"id\": 7,\n  \"username\": \"ada\",\n  \"role\": \"user\",\n"
                 "  \"creator\": false\n}\n",
             "");
  expectNoSecret(ok);
  // Kept so that the denied run below can be shown to leave the earlier sign-in byte for byte as
  // it was.
  const std::string stored = readFile(configFile());
  EXPECT_EQ(stored, storedFile(kSecret, fake.api(), "ada"));

  // Any code but authorization_pending ends it; nothing is stored.
  fake.expect("POST", "/api/v1/auth/device", 200, deviceCode(R"(,"expires_in":60)"))
      .expect("POST", "/api/v1/auth/device/token", 403,
              R"({"error":"access_denied","message":"the request was denied"})");
  // The failure is the second document on standard output; standard error stays empty even with
  // exit status 1.
  EXPECT_RUN(run({"login", "--json", "--no-browser"}), 1,
             waiting + "{\"error\":\"the request was denied\"}\n", "");
  EXPECT_EQ(readFile(configFile()), stored);
}

// The browser is started before the outcome is known, so each case can simply time out. With an
// interval of 2 s and an expiry of 3 s, polls fall at 2 s and 3 s, hence two pending answers.
TEST_F(DeviceLogin, BrowserGetsOnlyWebAddresses) {
  const struct {
    std::string address;
    bool opened;
  } cases[] = {
      {kAddress, true},
      {"HTTP://tolvane.test/device", true},
      // The desktop's handler would open these all the same.
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
  };
  for (const auto& k : cases) {
    system.opened.clear();
    fake.expect("POST", "/api/v1/auth/device", 200,
                deviceCode(R"(,"interval":2,"expires_in":3)", k.address))
        .expect("POST", "/api/v1/auth/device/token", 400, kPending)
        .expect("POST", "/api/v1/auth/device/token", 400, kPending);
    const auto r = run({"login"});
    EXPECT_EQ(r.status, 1);
    // Standard error holds the prompt first, so only the text from the last "error: " is compared.
    // Were there none, substr would throw and fail the test.
    EXPECT_EQ(r.err.substr(r.err.rfind("error: ")),
              "error: sign-in timed out; run `tolvane login` again\n");
    // The scheme is matched in any letter case, but the address is handed over exactly as the
    // service sent it.
    EXPECT_EQ(system.opened,
              k.opened ? std::vector<std::string>{k.address} : std::vector<std::string>{})
        << k.address;
  }
}

TEST_F(DeviceLogin, WithoutTheCompleteAddressThePlainOneIsShownAndOpened) {
  const std::string plain = "https://tolvane.test/device";
  // The expiry equals the interval, so there is one poll, at 2 s, and then the time is up.
  fake.expect("POST", "/api/v1/auth/device", 200,
              R"({"device_code":"dev-1","user_code":"WXYZ-2468","verification_uri":")" + plain +
                  R"(","interval":2,"expires_in":2})")
      .expect("POST", "/api/v1/auth/device/token", 400, kPending);
  EXPECT_RUN(run({"login"}), 1, "",
             "\nTo sign in, open:\n\n    " + plain +
                 "\n\nand confirm the code  WXYZ-2468\n\nWaiting for approval\u2026\n"
                 "error: sign-in timed out; run `tolvane login` again\n");
  EXPECT_EQ(system.opened, std::vector<std::string>{plain});
}

class TokenLogin : public CommandTest {
 protected:
  FakeService fake;
  TokenLogin() { env["TOLVANE_API"] = fake.api(); }
};

// With "-" the token comes from standard input; it is checked with one GET of /me, whose answer
// supplies the username that is stored.
TEST_F(TokenLogin, StandardInputIsReadBoundedAndWithoutItsMark) {
  // A byte-order mark as Windows tools write it is no part of the token.
  system.input = "\xEF\xBB\xBF" + std::string(kSecret) + "\r\n";
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  EXPECT_RUN(run({"login", "--token", "-"}), 0, "Signed in as ada\n", "");
  // An exact match shows that both the mark and the line ending were removed before the token was
  // sent.
  EXPECT_EQ(fake.requests()[0].header("authorization"), std::string("Bearer ") + kSecret);
  EXPECT_EQ(readFile(configFile()), storedFile(kSecret, fake.api(), "ada"));

  // Far more than any token: the wrong input, refused without a request.
  system.input = std::string(1 << 20, 'x');
  // The input is 1 MiB, sixteen times the limit.
  EXPECT_RUN(run({"login", "--token", "-"}), 1, "",
             "error: standard input holds more than 64 KiB: that is no token\n");
  // Still the one request of the first run.
  EXPECT_EQ(fake.requests().size(), 1u);
}

// A success status alone proves nothing: an empty body, an object without a username and an empty
// username are all refused.
TEST_F(TokenLogin, OnlyAnAnswerNamingTheAccountProvesTheToken) {
  const struct {
    int status;
    const char* body;
    const char* error;
  } cases[] = {
      {204, "", "error: token rejected: the service answered with no account\n"},
      {200, "", "error: token rejected: the service answered with no account\n"},
      {200, "{}", "error: token rejected: the service answered with no account\n"},
      {200, R"({"id":3,"username":""})",
       "error: token rejected: the service answered with no account\n"},
  };
  for (const auto& c : cases) {
    fake.expect("GET", "/api/v1/me", c.status, c.body);
    EXPECT_RUN(run({"login", "--token", kSecret}), 1, "", c.error);
    // No sign-in existed before, so an empty read means that the refused token was not stored.
    EXPECT_EQ(readFile(configFile()), "") << c.body;
  }
  // Set only after the loop, so the logins above run without it. whoami refuses the same empty
  // answer, but without the "token rejected" prefix.
  env["TOLVANE_TOKEN"] = kSecret;
  fake.expect("GET", "/api/v1/me", 204, "");
  EXPECT_RUN(run({"whoami"}), 1, "", "error: the service answered with no account\n");
}

}  // namespace
}  // namespace tolvane::test

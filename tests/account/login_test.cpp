// Device approval's polling, driven by a clock that does not sleep, against
// the scripted service; and the start of the browser handler.

#include "account/login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "support/fake_clock.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tolvane {
namespace {

using test::FakeClock;

const char* kPending = R"({"error":"authorization_pending","message":"waiting for the user"})";
const char* kApproved =
    R"({"token":"tok-new","user":{"id":7,"username":"ada","role":"user","creator":true}})";
const char* kPoll = "/api/v1/auth/device/token";

class DevicePoll : public ::testing::Test {
 protected:
  test::FakeService fake;
  FakeClock clock;
  client c{"", fake.api(), "", std::chrono::seconds(60)};

  static deviceCodeResp code(const std::string& body) {
    deviceCodeResp r;
    EXPECT_FALSE(json::read(body, r).failed()) << body;
    return r;
  }
  Result<deviceTokenResp> poll(const std::string& codeBody) {
    return pollDeviceToken(c, code(codeBody), clock);
  }
};

TEST_F(DevicePoll, PauseIsTheIntervalButNeverUnderTwoSeconds) {
  const struct {
    const char* body;
    long pauseMs;
  } cases[] = {
      {R"({"device_code":"d","interval":0,"expires_in":60})", 2000},
      {R"({"device_code":"d","interval":1,"expires_in":60})", 2000},
      {R"({"device_code":"d","interval":-7,"expires_in":60})", 2000},
      {R"({"device_code":"d","expires_in":60})", 2000},
      {R"({"device_code":"d","interval":null,"expires_in":60})", 2000},
      {R"({"device_code":"d","interval":5,"expires_in":60})", 5000},
  };
  for (const auto& k : cases) {
    clock.sleeps.clear();
    fake.expect("POST", kPoll, 400, kPending).expect("POST", kPoll, 200, kApproved);
    const auto got = poll(k.body);
    ASSERT_FALSE(got.failed()) << k.body << ": " << got.error().message();
    // Fixed once: the same pause before every poll.
    EXPECT_EQ(clock.sleeps, (std::vector<long>{k.pauseMs, k.pauseMs})) << k.body;
  }

  // A huge interval with an expiry as far stays huge (decades) rather than
  // wrapping round to nothing.
  fake.expect("POST", kPoll, 200, kApproved);
  clock.sleeps.clear();
  ASSERT_FALSE(poll(R"({"device_code":"d","interval":9223372036854775807,)"
                    R"("expires_in":9223372036854775807})")
                   .failed());
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_GE(clock.sleeps[0], 1000L * 1000 * 1000 * 1000);
}

TEST_F(DevicePoll, PendingUntilApproved) {
  fake.expect("POST", kPoll, 400, kPending)
      .expect("POST", kPoll, 428, kPending)
      .expect("POST", kPoll, 200, kApproved);
  const auto got = poll(R"({"device_code":"dev-1","interval":3,"expires_in":600})");
  ASSERT_FALSE(got.failed()) << got.error().message();
  EXPECT_EQ(got->Token, "tok-new");
  EXPECT_EQ(got->User.Username, "ada");
  EXPECT_TRUE(got->User.Creator);
  EXPECT_EQ(clock.sleeps, (std::vector<long>{3000, 3000, 3000}));

  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.body, R"({"device_code":"dev-1"})");
    EXPECT_EQ(r.header("content-type"), "application/json");
  }
}

TEST_F(DevicePoll, DeadlineIsTestedBeforeEachPause) {
  const std::string timedOut = "sign-in timed out; run `tolvane login` again";
  const struct {
    const char* body;
    int polls;   // all answered "authorization_pending"
    long slept;  // milliseconds, in all
  } cases[] = {
      {R"({"device_code":"d","interval":5,"expires_in":0})", 0, 0},
      {R"({"device_code":"d","interval":5})", 0, 0},
      {R"({"device_code":"d","interval":5,"expires_in":-30})", 0, 0},
      // Polls at 5 s and 10 s; at 10 s the deadline has come.
      {R"({"device_code":"d","interval":5,"expires_in":10})", 2, 10000},
      // The last pause ends at the deadline: polls at 5, 10 and 11 s.
      {R"({"device_code":"d","interval":5,"expires_in":11})", 3, 11000},
      // An interval past the expiry still polls once, at the expiry.
      {R"({"device_code":"d","interval":5000,"expires_in":8})", 1, 8000},
      {R"({"device_code":"d","interval":1000000000,"expires_in":8})", 1, 8000},
  };
  for (const auto& k : cases) {
    const size_t before = fake.requests().size();
    clock.sleeps.clear();
    for (int i = 0; i < k.polls; ++i) fake.expect("POST", kPoll, 400, kPending);
    const auto got = poll(k.body);
    ASSERT_TRUE(got.failed()) << k.body;
    EXPECT_EQ(got.error().message(), timedOut) << k.body;
    EXPECT_EQ(fake.requests().size() - before, static_cast<size_t>(k.polls)) << k.body;
    EXPECT_EQ(clock.sleeps.size(), static_cast<size_t>(k.polls)) << k.body;
    long slept = 0;
    for (const long ms : clock.sleeps) slept += ms;
    EXPECT_EQ(slept, k.slept) << k.body;
  }

  // A far-off expiry must not overflow into a deadline already passed.
  fake.expect("POST", kPoll, 400, kPending).expect("POST", kPoll, 200, kApproved);
  EXPECT_FALSE(poll(R"({"device_code":"d","expires_in":9223372036854775807})").failed());
}

TEST_F(DevicePoll, AnyOtherAnswerEndsIt) {
  const struct {
    int status;
    const char* body;
    const char* message;
  } cases[] = {
      {400, R"({"error":"access_denied","message":"you said no"})", "you said no"},
      {400, R"({"error":"expired_token"})", "HTTP 400 expired_token"},
      // Only the exact code keeps us waiting.
      {400, R"({"error":"Authorization_Pending"})", "HTTP 400 Authorization_Pending"},
      {400, R"({"error":"authorization_pending "})", "HTTP 400 authorization_pending "},
      {502, "", "HTTP 502: "},
      // An approval without a token must not end in a stored empty sign-in.
      {200, R"({"user":{"username":"ada"}})", "sign-in failed: the service sent no token"},
      {200, "", "sign-in failed: the service sent no token"},
  };
  for (const auto& k : cases) {
    clock.sleeps.clear();
    fake.expect("POST", kPoll, k.status, k.body);
    const auto got = poll(R"({"device_code":"d","interval":2,"expires_in":60})");
    ASSERT_TRUE(got.failed()) << k.body;
    EXPECT_EQ(got.error().message(), k.message);
    EXPECT_EQ(clock.sleeps.size(), 1u) << k.body;
    if (k.status >= 300) {
      // Handed back as it came, so callers still see the status and code.
      const apiError* api = findApi(got.error());
      ASSERT_NE(api, nullptr);
      EXPECT_EQ(api->Status, k.status);
    }
  }

  fake.expect("POST", kPoll, 200, R"({"token":"t","user":)");
  const auto broken = poll(R"({"device_code":"d","expires_in":60})");
  ASSERT_TRUE(broken.failed());
  EXPECT_EQ(broken.error().message().rfind("invalid JSON", 0), 0u) << broken.error().message();

  // Nothing listens on port 9 of the loopback: no retry, the transport's error.
  client closed{"", "http://127.0.0.1:9/api/v1", "", std::chrono::seconds(60)};
  clock.sleeps.clear();
  const auto refused =
      pollDeviceToken(closed, code(R"({"device_code":"d","expires_in":60})"), clock);
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(
      refused.error().message().rfind("Post \"http://127.0.0.1:9/api/v1/auth/device/token\": ", 0),
      0u)
      << refused.error().message();
  EXPECT_EQ(clock.sleeps.size(), 1u);
}

#ifndef __APPLE__
// Restores PATH when the test ends.
class PathOverride {
 public:
  explicit PathOverride(const std::string& path) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathOverride() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(OpenBrowser, StartsXdgOpenDetachedWithQuietStreams) {
  test::TempDir dir;
  const std::string d = dir.str();
  // The handler waits until the test has seen openBrowser return, so an
  // openBrowser that waited for its handler would leave "go" unseen.
  const auto script =
      dir.write("bin/xdg-open",
                "#!/bin/sh\n"
                "i=0\n"
                "while [ ! -e '" +
                    d +
                    "/go' ] && [ $i -lt 200 ]; do\n"
                    "  sleep 0.05; i=$((i+1))\n"
                    "done\n"
                    "seen=no; [ -e '" +
                    d +
                    "/go' ] && seen=yes\n"
                    "printf '%s\\n' \"$#\" \"$1\" \"$seen\" \"$(readlink /proc/$$/fd/0)\" "
                    "\"$(readlink /proc/$$/fd/1)\" \"$(readlink /proc/$$/fd/2)\" "
                    "> '" +
                    d +
                    "/rec.tmp'\n"
                    "mv '" +
                    d + "/rec.tmp' '" + d + "/rec'\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);

  {
    PathOverride path(d + "/bin:/usr/bin:/bin");
    platform::openBrowser("https://tolvane.test/device?code=AB CD&x=1");
  }
  // No child is left, not even a zombie.
  int status;
  errno = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  dir.write("go", "");
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(d + "/rec"); },
                              std::chrono::seconds(10)))
      << "the handler left no record in " << d << " within 10 s";
  EXPECT_EQ(
      dir.read("rec"),
      "1\nhttps://tolvane.test/device?code=AB CD&x=1\nyes\n/dev/null\n/dev/null\n/dev/null\n");
}

#endif

}  // namespace
}  // namespace tolvane

// The release request may take longer than other calls (the service checks
// every build before it answers); the calls after it keep the usual limit.

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class ReleaseLimit : public CommandTest {
 protected:
  FakeService fake;
};

TEST_F(ReleaseLimit, TheLongerLimitIsTheReleaseRequestsAlone) {
  // Shorter than the 900 ms delays below, so a call held to this limit times out, while the
  // release limit leaves ample room.
  limits.api = std::chrono::milliseconds(300);
  limits.release = std::chrono::seconds(10);
  env["TOLVANE_API"] = fake.api();
  env["TOLVANE_TOKEN"] = "tok";
  project.write("build/win64/game.exe", "MZ");
  Reply slow;
  slow.status = 201;
  slow.body = R"({"version":"1"})";
  // 900 ms is over 300 ms but under 10 s, so the release succeeds only if its own limit applies.
  slow.delayMs = 900;
  Reply slowPage;
  slowPage.body = "{}";
  // The same delay on the page update must fail: if the release's limit carried over to this call,
  // no warning would appear.
  slowPage.delayMs = 900;
  // The put_url points back at the fake, which therefore receives the file's bytes as well.
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"published"})")
      .expect("POST", "/api/v1/creator/games/g/uploads", 201,
              R"({"upload_id":"u","put_url":")" + fake.base() + R"(/s","headers":{}})")
      .expect("PUT", "/s", 200, "")
      .expect("POST", "/api/v1/creator/games/g/releases", slow)
      .expect("PATCH", "/api/v1/creator/games/g", slowPage);
  const auto r = run({"push", "build/win64", "--game", "g", "--version", "1", "--publish-game"});
  // The build is already released when the page update times out, so the command still exits 0 and
  // only warns.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 Released g 1 \u2192 " + fake.base() + "/games/g\n");
  // The match stops at the colon, leaving the wording of the timeout itself unchecked.
  EXPECT_NE(r.err.find("warning: couldn't publish the game page: Patch \"" + fake.api() +
                       "/creator/games/g\": "),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tolvane::test

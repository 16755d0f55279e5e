// What the service client refuses before any byte goes out: paths that a
// slug could bend, and a token on its way in the clear.

#include "service/client.h"

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane {
namespace {

TEST(SlugPath, TheSlugIsOneSegment) {
  const struct {
    const char* slug;
    const char* path;
  } cases[] = {
      {"star-path", "/creator/games/star-path/uploads"},
      {"Star_Path.2~", "/creator/games/Star_Path.2~/uploads"},
      {"../../auth/logout?x=", "/creator/games/..%2F..%2Fauth%2Flogout%3Fx%3D/uploads"},
      {"x#frag", "/creator/games/x%23frag/uploads"},
      {"a b%2F", "/creator/games/a%20b%252F/uploads"},
      {"\xc3\xa9\n", "/creator/games/%C3%A9%0A/uploads"},
      {"...", "/creator/games/.../uploads"},
  };
  for (const auto& c : cases) {
    auto got = slugPath("/creator/games/", c.slug, "/uploads");
    ASSERT_FALSE(got.failed()) << c.slug;
    EXPECT_EQ(*got, c.path) << c.slug;
  }
  for (const char* slug : {"", ".", ".."}) {
    auto got = slugPath("/games/", slug);
    ASSERT_TRUE(got.failed()) << slug;
    EXPECT_EQ(got.error().message(), "game \"" + std::string(slug) + "\" is not a game's slug");
  }
}

TEST(CheckApi, ATokenGoesInTheClearOnlyToThisMachine) {
  const struct {
    const char* api;
    bool signedIn;
    bool allowed;
  } cases[] = {
      {"https://tolvane.games/api/v1", true, true},
      {"HTTPS://tolvane.games/api/v1", true, true},
      {"http://127.0.0.1:8080/api/v1", true, true},
      {"http://127.3.4.5/api/v1", true, true},
      {"http://LOCALHOST:9/api/v1", true, true},
      {"http://[::1]:9/api/v1", true, true},
      {"http://tolvane.games/api/v1", true, false},
      {"http://127.0.0.1.example.com/api/v1", true, false},
      {"http://127.example.com/api/v1", true, false},
      {"http://1270.0.0.1/api/v1", true, false},
      {"http://localhost.example.com/api/v1", true, false},
      {"http://user:pw@10.0.0.1/api/v1", true, false},
      // Without a token nothing secret goes out.
      {"http://tolvane.games/api/v1", false, true},
  };
  for (const auto& c : cases) {
    const client cl(c.signedIn ? "tok" : "", c.api, "", std::chrono::seconds(1));
    const Error e = cl.checkApi();
    EXPECT_EQ(!e.failed(), c.allowed) << c.api << ": " << e.message();
  }
  const client cl("tok", "http://user:pw@tolvane.games/api/v1", "", std::chrono::seconds(1));
  EXPECT_EQ(cl.checkApi().message(),
            "refusing to send the sign-in token over plain http to "
            "\"http://tolvane.games/api/v1\": anyone on the way could read it; use https:// "
            "(plain http is only for a service on this machine)");
}

// The proxy is where a token in the clear would be read: it sees nothing.
class ClearText : public test::CommandTest {
 protected:
  test::FakeService proxy;
};

TEST_F(ClearText, NoRequestCarriesATokenOverPlainHttpToAnotherMachine) {
  env["HTTP_PROXY"] = proxy.base();
  env["TOLVANE_TOKEN"] = "tok-S3CRET";
  const std::string refusal =
      "refusing to send the sign-in token over plain http to \"http://games.example/api/v1\": "
      "anyone on the way could read it; use https:// (plain http is only for a service on this "
      "machine)";
  EXPECT_RUN(run({"whoami", "--api", "http://games.example/api/v1"}), 1, "",
             "error: " + refusal + "\n");
  env["TOLVANE_API"] = "http://games.example/api/v1";
  EXPECT_EQ(run({"games", "--json"}).out,
            json::compact(json::Pairs().set("error", refusal).value()) + "\n");
  // A sign-in brings a token back, which would come in the clear.
  env.erase("TOLVANE_TOKEN");
  const std::string signIn =
      "error: refusing to sign in over plain http to \"http://games.example/api/v1\": anyone on "
      "the way could read the token; use https:// (plain http is only for a service on this "
      "machine)\n";
  EXPECT_RUN(run({"login", "--token", "tok-S3CRET"}), 1, "", signIn);
  EXPECT_RUN(run({"login", "--no-browser"}), 1, "", signIn);
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace tolvane

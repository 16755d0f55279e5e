#include "harness.h"

namespace devserver::testing {
namespace {

class AuthTest : public ServerTest {
 protected:
  // A second token for the same account, through device sign-in.
  std::string deviceToken() {
    Reply start =
        call("POST", "/api/v1/auth/device", {{"client", "cli"}, {"device_name", "t"}}, "");
    httplib::Params form{{"user_code", start.body["user_code"]}, {"action", "approve"}};
    EXPECT_EQ(client_->Post("/device", form)->status, 200);
    Reply done =
        call("POST", "/api/v1/auth/device/token", {{"device_code", start.body["device_code"]}}, "");
    return done.body.value("token", "");
  }
};

TEST_F(AuthTest, EveryCreatorCallNeedsAValidBearerToken) {
  std::string slug = createGame("Guarded");
  const Json anyBody = Json::object();
  struct Row {
    const char* method;
    std::string path;
  } rows[] = {
      {"GET", "/api/v1/me"},
      {"POST", "/api/v1/auth/logout"},
      {"GET", "/api/v1/creator/games"},
      {"POST", "/api/v1/creator/games"},
      {"PATCH", "/api/v1/creator/games/" + slug},
      {"POST", "/api/v1/creator/games/" + slug + "/uploads"},
      {"POST", "/api/v1/creator/games/" + slug + "/releases"},
      {"POST", "/api/v1/creator/games/" + slug + "/media"},
  };
  for (const auto& row : rows) {
    for (const std::string token : {"", "wrong-token"}) {
      Reply r = call(row.method, row.path, anyBody, token);
      EXPECT_EQ(r.status, 401) << row.method << " " << row.path << " token '" << token << "'";
      EXPECT_EQ(r.body.value("error", ""), "unauthorized") << row.path;
    }
  }
  // Refused calls changed nothing: the game is still the only one.
  EXPECT_EQ(call("GET", "/api/v1/creator/games").body["games"].size(), 1u);
}

TEST_F(AuthTest, MeDescribesTheCreatorAccount) {
  Reply r = call("GET", "/api/v1/me");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, Json({{"id", 1}, {"username", "dev"}, {"role", "creator"}, {"creator", true}}));
}

TEST_F(AuthTest, LogoutRevokesOnlyTheTokenItIsCalledWith) {
  std::string other = deviceToken();
  ASSERT_FALSE(other.empty());
  ASSERT_EQ(call("GET", "/api/v1/me", nullptr, other).status, 200);

  EXPECT_EQ(call("POST", "/api/v1/auth/logout", nullptr, other).status, 200);
  EXPECT_EQ(call("GET", "/api/v1/me", nullptr, other).status, 401);
  EXPECT_EQ(call("POST", "/api/v1/auth/logout", nullptr, other).status, 401);
  EXPECT_EQ(call("GET", "/api/v1/me").status, 200);
}

}  // namespace
}  // namespace devserver::testing

#include "harness.h"

namespace devserver::testing {
namespace {

class DeviceTest : public ServerTest {
 protected:
  Json start(const std::string& token = "") {
    Reply r = call("POST", "/api/v1/auth/device",
                   {{"client", "cli"}, {"device_name", "tolvane CLI on <box>"}}, token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  Reply poll(const Json& started) {
    return call("POST", "/api/v1/auth/device/token", {{"device_code", started["device_code"]}}, "");
  }
  int decide(const Json& started, const std::string& action, const std::string& origin = "") {
    httplib::Headers headers;
    if (!origin.empty()) headers.emplace("Origin", origin);
    httplib::Params form{{"user_code", started["user_code"]}, {"action", action}};
    auto res = client_->Post("/device", headers, form);
    return res ? res->status : 0;
  }
};

TEST_F(DeviceTest, PendingUntilApprovedByTheFormThenOneToken) {
  Json s = start();
  EXPECT_EQ(s["interval"], 2);
  EXPECT_EQ(s["expires_in"], 600);
  EXPECT_EQ(s["verification_uri"], server_->siteBase() + "/device");
  const std::string page = s["verification_uri_complete"];
  ASSERT_EQ(page.rfind(server_->siteBase() + "/device?code=", 0), 0u) << page;

  EXPECT_EQ(poll(s).body["error"], "authorization_pending");

  // Looking at the page changes nothing; it offers a form that posts.
  auto shown = client_->Get(page.substr(server_->siteBase().size()));
  ASSERT_EQ(shown->status, 200);
  EXPECT_NE(shown->body.find(s["user_code"].get<std::string>()), std::string::npos);
  EXPECT_NE(shown->body.find("method=\"post\""), std::string::npos);
  EXPECT_NE(shown->body.find("tolvane CLI on &lt;box&gt;"), std::string::npos);
  Reply still = poll(s);
  EXPECT_EQ(still.status, 400);
  EXPECT_EQ(still.body["error"], "authorization_pending");

  ASSERT_EQ(decide(s, "approve"), 200);
  Reply done = poll(s);
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["user"]["username"], "dev");
  EXPECT_EQ(done.body["user"]["creator"], true);
  EXPECT_EQ(call("GET", "/api/v1/me", nullptr, done.body["token"]).status, 200);

  // The code is spent.
  EXPECT_EQ(poll(s).body["error"], "invalid_grant");
  EXPECT_EQ(decide(s, "deny"), 404);
}

TEST_F(DeviceTest, DenialAndExpiryEndThePolling) {
  Json denied = start();
  ASSERT_EQ(decide(denied, "deny"), 200);
  EXPECT_EQ(decide(denied, "approve"), 409);
  Reply r = poll(denied);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["error"], "access_denied");

  Json late = start();
  advanceClock(std::chrono::seconds(601));
  EXPECT_EQ(decide(late, "approve"), 409);
  r = poll(late);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["error"], "expired_token");
}

TEST_F(DeviceTest, OnlyTheDevserversOwnFormDecides) {
  Json s = start();
  EXPECT_EQ(decide(s, "approve", "https://elsewhere.example"), 403);
  EXPECT_EQ(decide(s, "maybe"), 400);
  EXPECT_EQ(poll(s).body["error"], "authorization_pending");
  EXPECT_EQ(decide(s, "approve", server_->siteBase()), 200);
  EXPECT_EQ(poll(s).status, 200);
}

TEST_F(DeviceTest, AStaleTokenDoesNotStandInTheWay) {
  Json s = start("revoked-long-ago");
  EXPECT_FALSE(s.value("device_code", "").empty());
}

TEST_F(DeviceTest, PollWithoutADeviceCodeIsRefused) {
  Reply r = call("POST", "/api/v1/auth/device/token", Json::object(), "");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["error"], "invalid_request");
}

}  // namespace
}  // namespace devserver::testing

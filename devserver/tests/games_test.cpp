#include "harness.h"

namespace devserver::testing {
namespace {

using GamesTest = ServerTest;

TEST_F(GamesTest, CreateAnswersADraftUnderTheDerivedSlug) {
  Reply r = call("POST", "/api/v1/creator/games",
                 {{"title", "Hello, World!"}, {"tagline", "hi"}, {"tags", {"a", "b"}}});
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["slug"], "hello--world");
  EXPECT_EQ(r.body["title"], "Hello, World!");
  EXPECT_EQ(r.body["status"], "draft");
  EXPECT_EQ(r.body["latest_version"], "");
  EXPECT_EQ(r.body["platforms"], Json::array());
  EXPECT_EQ(r.body["tags"], Json({"a", "b"}));
  EXPECT_EQ(r.body["url"], server_->siteBase() + "/games/hello--world");

  EXPECT_EQ(createGame("Other", "my-own-slug"), "my-own-slug");
  Reply list = call("GET", "/api/v1/creator/games");
  ASSERT_EQ(list.body["games"].size(), 2u);
  EXPECT_EQ(list.body["games"][0]["slug"], "hello--world");
  EXPECT_EQ(list.body["games"][1]["slug"], "my-own-slug");
}

TEST_F(GamesTest, CreateRefusals) {
  createGame("Taken");
  struct Row {
    const char* name;
    Json body;
    int status;
    const char* code;
  } rows[] = {
      {"empty title", {{"title", ""}}, 400, "invalid_title"},
      {"blank title", {{"title", "   "}}, 400, "invalid_title"},
      {"no title", {{"slug", "x"}}, 400, "invalid_title"},
      {"title without letters", {{"title", "!!!"}}, 400, "invalid_slug"},
      {"slug with capitals", {{"title", "A"}, {"slug", "My Game"}}, 400, "invalid_slug"},
      {"taken slug", {{"title", "Taken"}}, 409, "slug_taken"},
      {"taken slug given", {{"title", "B"}, {"slug", "taken"}}, 409, "slug_taken"},
      {"unknown member", {{"title", "A"}, {"status", "published"}}, 400, "unknown_field"},
      {"tags not a list", {{"title", "A"}, {"tags", "a,b"}}, 400, "invalid_field"},
      {"title not text", {{"title", 5}}, 400, "invalid_field"},
      {"not an object", Json::array(), 400, "invalid_json"},
  };
  for (const auto& row : rows) {
    Reply r = call("POST", "/api/v1/creator/games", row.body);
    EXPECT_EQ(r.status, row.status) << row.name << ": " << r.raw;
    EXPECT_EQ(r.body.value("error", ""), row.code) << row.name;
    EXPECT_FALSE(r.body.value("message", "").empty()) << row.name;
  }
  EXPECT_EQ(call("GET", "/api/v1/creator/games").body["games"].size(), 1u);

  httplib::Request broken;
  broken.method = "POST";
  broken.path = "/api/v1/creator/games";
  broken.set_header("Authorization", std::string("Bearer ") + kToken);
  broken.body = "{\"title\": ";
  EXPECT_EQ(send(broken).body["error"], "invalid_json");
}

TEST_F(GamesTest, PublicCheckShowsDraftsToTheirOwnerOnly) {
  std::string slug = createGame("Secret");
  EXPECT_EQ(call("GET", "/api/v1/games/" + slug).status, 200);
  Reply hidden = call("GET", "/api/v1/games/" + slug, nullptr, "");
  EXPECT_EQ(hidden.status, 404);
  EXPECT_EQ(hidden.body["error"], "not_found");

  ASSERT_EQ(call("PATCH", "/api/v1/creator/games/" + slug, {{"status", "unlisted"}}).status, 200);
  EXPECT_EQ(call("GET", "/api/v1/games/" + slug, nullptr, "").body["status"], "unlisted");

  Reply unknown = call("GET", "/api/v1/games/no-such-game", nullptr, "");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["error"], "not_found");
}

TEST_F(GamesTest, UpdateAcceptsPageMembersAndTheThreeStatuses) {
  std::string path = "/api/v1/creator/games/" + createGame("Page");
  for (const char* status : {"published", "unlisted", "draft"}) {
    Reply r = call("PATCH", path, {{"status", status}});
    EXPECT_EQ(r.status, 200) << status;
    EXPECT_EQ(r.body["status"], status);
  }
  Json change = {{"title", "Page Two"},
                 {"tagline", "t"},
                 {"description_md", "# D"},
                 {"tags", {"x"}},
                 {"engine", "Godot"},
                 {"ai_tools", {"Claude Code"}},
                 {"website", "https://example.com"},
                 {"accent", "#3a7bd5"},
                 {"controls", "WASD"},
                 {"github_repo", "me/page"}};
  Reply r = call("PATCH", path, change);
  ASSERT_EQ(r.status, 200) << r.raw;
  for (const auto& [key, value] : change.items()) EXPECT_EQ(r.body[key], value) << key;
  EXPECT_EQ(r.body["slug"], "page");

  Reply cleared = call("PATCH", path, {{"tags", nullptr}});
  EXPECT_EQ(cleared.body["tags"], Json::array());
  EXPECT_EQ(cleared.body["engine"], "Godot");
}

TEST_F(GamesTest, UpdateRefusals) {
  std::string path = "/api/v1/creator/games/" + createGame("Strict");
  struct Row {
    const char* name;
    Json body;
    const char* code;
  } rows[] = {
      {"unknown status", {{"status", "live"}}, "invalid_status"},
      {"empty status", {{"status", ""}}, "invalid_status"},
      {"empty title", {{"title", ""}}, "invalid_title"},
      {"script link", {{"website", "javascript:alert(1)"}}, "invalid_website"},
      {"accent name", {{"accent", "red"}}, "invalid_accent"},
      {"repo without owner", {{"github_repo", "page"}}, "invalid_github_repo"},
      {"slug is fixed", {{"slug", "other"}}, "unknown_field"},
      {"nothing", Json::object(), "nothing_to_update"},
  };
  for (const auto& row : rows) {
    Reply r = call("PATCH", path, row.body);
    EXPECT_EQ(r.status, 400) << row.name;
    EXPECT_EQ(r.body.value("error", ""), row.code) << row.name;
  }
  Reply msg = call("PATCH", path, {{"status", "live"}});
  EXPECT_NE(msg.body["message"].get<std::string>().find("published, unlisted, draft"),
            std::string::npos);
  // A refused update changes nothing, also not the members that were fine.
  call("PATCH", path, {{"tagline", "kept?"}, {"status", "live"}});
  Reply game = call("GET", "/api/v1/games/strict");
  EXPECT_EQ(game.body["status"], "draft");
  EXPECT_EQ(game.body["tagline"], "");

  EXPECT_EQ(call("PATCH", "/api/v1/creator/games/missing", {{"tagline", "x"}}).status, 404);
}

}  // namespace
}  // namespace devserver::testing

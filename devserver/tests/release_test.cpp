#include "harness.h"

namespace devserver::testing {
namespace {

class ReleaseTest : public ServerTest {
 protected:
  Reply release(const std::string& slug, const std::vector<Json>& builds,
                const std::string& version = "1.0.0", bool publish = true,
                const std::string& channel = "stable") {
    return call("POST", "/api/v1/creator/games/" + slug + "/releases",
                {{"builds", Json(builds)},
                 {"channel", channel},
                 {"notes_md", "Fixed <things> & more"},
                 {"publish", publish},
                 {"version", version}});
  }
  static Json build(const Slot& slot, const std::string& platform = "windows") {
    return {{"upload_id", slot.uploadId}, {"platform", platform}};
  }
};

TEST_F(ReleaseTest, PublishedReleaseBecomesTheGamesLatest) {
  std::string slug = createGame("Shipped");
  const Build win = makeBuild(3000, 'w'), lin = makeBuild(4000, 'l');
  Slot w = uploaded(slug, win, "windows");
  Slot l = uploaded(slug, lin, "linux");

  std::vector<Json> builds = {{{"upload_id", w.uploadId},
                               {"platform", "windows"},
                               {"arch", "x64"},
                               {"exec", "Shipped.exe"}},
                              build(l, "linux")};
  Reply r = release(slug, builds, "1.2.0");
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["version"], "1.2.0");
  EXPECT_EQ(r.body["published"], true);
  ASSERT_EQ(r.body["builds"].size(), 2u);
  EXPECT_EQ(r.body["builds"][0]["platform"], "windows");
  EXPECT_EQ(r.body["builds"][0]["filename"], "windows.zip");
  EXPECT_EQ(r.body["builds"][0]["exec"], "Shipped.exe");
  EXPECT_EQ(r.body["builds"][1]["exec"], "");

  Json game = call("GET", "/api/v1/games/" + slug).body;
  EXPECT_EQ(game["latest_version"], "1.2.0");
  EXPECT_EQ(game["platforms"], Json({"linux", "windows"}));

  // The site page lists the release and its archives download from here.
  auto page = client_->Get("/games/" + slug);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("1.2.0"), std::string::npos);
  EXPECT_NE(page->body.find("Fixed &lt;things&gt; &amp; more"), std::string::npos);
  const std::string link = r.body["builds"][1]["url"];
  ASSERT_NE(page->body.find(link), std::string::npos);
  auto file = client_->Get(link.substr(server_->siteBase().size()));
  ASSERT_EQ(file->status, 200);
  EXPECT_EQ(file->body, lin.bytes);
}

TEST_F(ReleaseTest, DraftReleaseLeavesTheGameAsItWas) {
  std::string slug = createGame("Drafty");
  Reply r = release(slug, {build(uploaded(slug, makeBuild(10)))}, "0.1.0", false, "beta");
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["published"], false);
  EXPECT_EQ(r.body["channel"], "beta");
  Json game = call("GET", "/api/v1/games/" + slug).body;
  EXPECT_EQ(game["latest_version"], "");
  EXPECT_EQ(game["platforms"], Json::array());
  EXPECT_NE(client_->Get("/games/" + slug)->body.find("beta, draft"), std::string::npos);
}

TEST_F(ReleaseTest, Refusals) {
  std::string slug = createGame("Careful");
  std::string other = createGame("Other");
  Slot ready = uploaded(slug, makeBuild(10));
  Slot spare = uploaded(slug, makeBuild(11), "linux");
  Slot pending = openSlot(slug, makeBuild(12));
  Slot foreign = uploaded(other, makeBuild(13));
  ASSERT_EQ(release(slug, {build(spare, "linux")}, "0.9.0").status, 201);

  struct Row {
    const char* name;
    std::vector<Json> builds;
    std::string version;
    std::string channel;
    int status;
    const char* code;
  } rows[] = {
      {"unknown upload",
       {{{"upload_id", "up_nope"}, {"platform", "windows"}}},
       "1.0.0",
       "stable",
       400,
       "unknown_upload"},
      {"not uploaded yet", {build(pending)}, "1.0.0", "stable", 409, "upload_not_finished"},
      {"other game's upload", {build(foreign)}, "1.0.0", "stable", 400, "upload_wrong_game"},
      {"already released", {build(spare, "linux")}, "1.0.0", "stable", 409, "upload_used"},
      {"platform differs", {build(ready, "macos")}, "1.0.0", "stable", 400, "platform_mismatch"},
      {"unknown platform", {build(ready, "amiga")}, "1.0.0", "stable", 400, "invalid_platform"},
      {"same upload twice",
       {build(ready), build(ready)},
       "1.0.0",
       "stable",
       400,
       "duplicate_build"},
      {"no builds", {}, "1.0.0", "stable", 400, "no_builds"},
      {"existing version", {build(ready)}, "0.9.0", "stable", 409, "version_exists"},
      {"empty version", {build(ready)}, "", "stable", 400, "invalid_version"},
      {"version with blank", {build(ready)}, "1 0", "stable", 400, "invalid_version"},
      {"unknown channel", {build(ready)}, "1.0.0", "nightly", 400, "invalid_channel"},
      {"escaping exec",
       {{{"upload_id", ready.uploadId}, {"platform", "windows"}, {"exec", "../../bin/sh"}}},
       "1.0.0",
       "stable",
       400,
       "invalid_exec"},
      {"build without platform",
       {{{"upload_id", ready.uploadId}}},
       "1.0.0",
       "stable",
       400,
       "invalid_field"},
  };
  for (const auto& row : rows) {
    Reply r = release(slug, row.builds, row.version, true, row.channel);
    EXPECT_EQ(r.status, row.status) << row.name << ": " << r.raw;
    EXPECT_EQ(r.body.value("error", ""), row.code) << row.name;
  }
  EXPECT_EQ(release("missing", {build(ready)}).status, 404);
  // Nothing above claimed the good upload.
  EXPECT_EQ(release(slug, {build(ready)}).status, 201);
  EXPECT_EQ(call("GET", "/api/v1/games/" + slug).body["latest_version"], "1.0.0");
}

}  // namespace
}  // namespace devserver::testing

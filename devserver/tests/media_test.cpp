#include "harness.h"

namespace devserver::testing {
namespace {

class MediaTest : public ServerTest {
 protected:
  Reply upload(const std::string& slug, httplib::MultipartFormDataItems items) {
    httplib::Headers auth{{"Authorization", std::string("Bearer ") + kToken}};
    auto res = client_->Post("/api/v1/creator/games/" + slug + "/media", auth, items);
    Reply r;
    if (!res) return r;
    r.status = res->status;
    r.raw = res->body;
    r.body = Json::parse(res->body, nullptr, false);
    return r;
  }
};

TEST_F(MediaTest, StoredImageIsServedAtTheAnsweredAddress) {
  std::string slug = createGame("Pictures");
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\0');
  Reply r = upload(slug, {{"kind", "cover", "", ""},
                          {"file", png, "shots/cover.png", "application/octet-stream"}});
  ASSERT_EQ(r.status, 201) << r.raw;
  const std::string url = r.body["url"];
  ASSERT_EQ(url.rfind(server_->siteBase() + "/media/", 0), 0u) << url;
  EXPECT_EQ(url.substr(url.rfind('/')), "/cover.png");

  auto fetched = client_->Get(url.substr(server_->siteBase().size()));
  ASSERT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, png);
  EXPECT_EQ(fetched->get_header_value("Content-Type"), "image/png");

  // A second cover replaces the first on the game.
  ASSERT_EQ(upload(slug, {{"kind", "cover", "", ""}, {"file", png, "c2.png", ""}}).status, 201);
  Json media = call("GET", "/api/v1/games/" + slug).body["media"];
  ASSERT_EQ(media.size(), 1u);
  const std::string current = media[0]["url"];
  EXPECT_EQ(current.substr(current.rfind('/')), "/c2.png");
  EXPECT_EQ(media[0]["kind"], "cover");
}

TEST_F(MediaTest, Refusals) {
  std::string slug = createGame("Refused");
  struct Row {
    const char* name;
    std::string slug;
    httplib::MultipartFormDataItems items;
    int status;
    const char* code;
  } rows[] = {
      {"unknown kind",
       slug,
       {{"kind", "banner", "", ""}, {"file", "x", "a.png", ""}},
       400,
       "invalid_kind"},
      {"no file", slug, {{"kind", "cover", "", ""}}, 400, "missing_file"},
      {"empty file",
       slug,
       {{"kind", "cover", "", ""}, {"file", "", "a.png", ""}},
       400,
       "empty_file"},
      {"too large",
       slug,
       {{"kind", "cover", "", ""}, {"file", std::string((10 << 20) + 1, 'x'), "a.png", ""}},
       413,
       "too_large"},
      {"unknown game",
       "nope",
       {{"kind", "cover", "", ""}, {"file", "x", "a.png", ""}},
       404,
       "not_found"},
  };
  for (const auto& row : rows) {
    Reply r = upload(row.slug, row.items);
    EXPECT_EQ(r.status, row.status) << row.name << ": " << r.raw;
    EXPECT_EQ(r.body.value("error", ""), row.code) << row.name;
  }
  EXPECT_EQ(call("GET", "/api/v1/games/" + slug).body["media"], Json::array());
  // Refused files leave nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(dataDir_ / "media"));
}

}  // namespace
}  // namespace devserver::testing

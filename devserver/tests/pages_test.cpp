#include "harness.h"
#include "html.h"

namespace devserver::testing {
namespace {

class PagesTest : public ServerTest {
 protected:
  std::string page(const std::string& path) {
    auto res = client_->Get(path);
    EXPECT_TRUE(res) << path;
    if (!res) return "";
    EXPECT_EQ(res->status, 200) << path;
    return res->body;
  }
  void release(const std::string& slug, const Slot& slot, const std::string& version) {
    Reply r =
        call("POST", "/api/v1/creator/games/" + slug + "/releases",
             {{"builds",
               Json::array(
                   {{{"upload_id", slot.uploadId}, {"platform", "windows"}, {"arch", "x86_64"}}})},
              {"channel", "stable"},
              {"notes_md", "Notes of " + version},
              {"publish", true},
              {"version", version}});
    ASSERT_EQ(r.status, 201) << r.raw;
  }
};

TEST(HumanSize, BinaryUnitsWithOneDecimal) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},       {1536, "1.5 KB"},
      {1572864, "1.5 MB"}, {5ull << 30, "5.0 GB"}, {3ull << 40, "3.0 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanSize(c.bytes), c.text) << c.bytes;
}

// A player looks for the newest downloads first: they come before the
// screenshots, the description and the older releases, with sizes a person
// reads, and screenshots are thumbnails that link to the full image.
TEST_F(PagesTest, GamePageLeadsWithTheNewestDownloads) {
  const std::string slug = createGame("Star Path");
  ASSERT_EQ(
      call("PATCH", "/api/v1/creator/games/" + slug, {{"description_md", "Long text"}}).status,
      200);
  release(slug, uploaded(slug, makeBuild(1536 * 1024, 'a')), "1.0.0");
  release(slug, uploaded(slug, makeBuild(3000, 'b')), "1.1.0");
  httplib::Headers auth{{"Authorization", std::string("Bearer ") + kToken}};
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
  auto shot = client_->Post(
      "/api/v1/creator/games/" + slug + "/media", auth,
      httplib::MultipartFormDataItems{{"kind", "screenshot", "", ""},
                                      {"file", png, "level1.png", "application/octet-stream"}});
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->status, 201) << shot->body;
  const std::string shotUrl = Json::parse(shot->body)["url"];

  const std::string body = page("/games/" + slug);
  const size_t newest = body.find("<h2>Download 1.1.0");
  const size_t shots = body.find("<h2>Screenshots</h2>");
  const size_t about = body.find("<h2>About</h2>");
  const size_t earlier = body.find("<h2>Earlier releases</h2>");
  ASSERT_NE(newest, std::string::npos) << body;
  ASSERT_NE(shots, std::string::npos) << body;
  ASSERT_NE(about, std::string::npos) << body;
  ASSERT_NE(earlier, std::string::npos) << body;
  EXPECT_LT(newest, shots);
  EXPECT_LT(shots, about);
  EXPECT_LT(about, earlier);
  EXPECT_GT(body.find("1.0.0", earlier), earlier);

  EXPECT_NE(body.find("<td class=\"size\">2.9 KB</td>"), std::string::npos);
  EXPECT_NE(body.find("<td class=\"size\">1.5 MB</td>"), std::string::npos);
  EXPECT_NE(body.find("windows x86_64"), std::string::npos);
  EXPECT_EQ(body.find(" bytes)"), std::string::npos);
  EXPECT_NE(body.find("<div class=\"thumbs\">\n<a href=\"" + shotUrl + "\"><img src=\"" + shotUrl),
            std::string::npos)
      << body;
}

// Every address the program prints (the docs line of its usage, the creator
// note of its sign-in, game pages, the approval page) is served, and every
// page reads on a phone.
TEST_F(PagesTest, EveryAddressTheProgramPrintsIsServed) {
  const std::string manual = page("/docs/cli");
  for (const char* word :
       {"login", "logout", "whoami", "init", "push", "games", "create", "update", "media", "open",
        "version", "TOLVANE_TOKEN", "id=\"EXIT_STATUS\"", "--from-manifest", "--publish-game"}) {
    EXPECT_NE(manual.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(manual.find("@PROJECT_VERSION@"), std::string::npos);

  const std::string creators = page("/creators");
  EXPECT_NE(creators.find("href=\"/docs/cli\""), std::string::npos);

  Reply started =
      call("POST", "/api/v1/auth/device", {{"client", "cli"}, {"device_name", "box"}}, "");
  ASSERT_EQ(started.status, 200) << started.raw;
  const std::string approval = page("/device?code=" + started.body["user_code"].get<std::string>());
  EXPECT_NE(approval.find("class=\"approve\" name=\"action\" value=\"approve\">Approve</button>"),
            std::string::npos)
      << approval;
  EXPECT_NE(approval.find("class=\"deny\" name=\"action\" value=\"deny\">Deny</button>"),
            std::string::npos);

  const std::string slug = createGame("Phone Check");
  for (const std::string& path :
       std::vector<std::string>{"/", "/docs/cli", "/creators", "/device", "/games/" + slug}) {
    EXPECT_NE(
        page(path).find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
        std::string::npos)
        << path;
  }
}

}  // namespace
}  // namespace devserver::testing

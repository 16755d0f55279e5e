#include "harness.h"
#include "html.h"
#include "manual_page.h"
#include "slug.h"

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
  void release(const std::string& slug, const Slot& slot, const std::string& version,
               const std::string& channel = "stable", bool publish = true) {
    Reply r =
        call("POST", "/api/v1/creator/games/" + slug + "/releases",
             {{"builds",
               Json::array(
                   {{{"upload_id", slot.uploadId}, {"platform", "windows"}, {"arch", "x86_64"}}})},
              {"channel", channel},
              {"notes_md", "Notes of " + version},
              {"publish", publish},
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
  const size_t earlier = body.find("<h2>Other releases</h2>");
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

// The main download is the latest stable release, whatever came after it on
// the beta channel or as a draft; the latest beta stands beside it, and the
// game's latest_version stays the stable one.
TEST_F(PagesTest, StableLeadsAndTheBetaStandsBeside) {
  const std::string slug = createGame("Star Path");
  release(slug, uploaded(slug, makeBuild(1000, 'a')), "1.0.0");
  release(slug, uploaded(slug, makeBuild(2000, 'b')), "1.1.0");
  release(slug, uploaded(slug, makeBuild(3000, 'c')), "2.0.0-rc.1", "beta");
  release(slug, uploaded(slug, makeBuild(4000, 'd')), "2.0.0-rc.2", "beta", false);

  const std::string body = page("/games/" + slug);
  const size_t stable = body.find("<h2>Download 1.1.0 <span class=\"pill\">stable</span>");
  const size_t beta = body.find("<h2>Beta 2.0.0-rc.1 <span class=\"pill\">beta</span>");
  const size_t others = body.find("<h2>Other releases</h2>");
  ASSERT_NE(stable, std::string::npos) << body;
  ASSERT_NE(beta, std::string::npos) << body;
  ASSERT_NE(others, std::string::npos) << body;
  EXPECT_LT(stable, beta);
  EXPECT_LT(beta, others);
  EXPECT_GT(body.find("<h3>1.0.0 ", others), others) << body;
  EXPECT_GT(body.find("<h3>2.0.0-rc.2 <span class=\"pill\">beta, draft</span>", others), others);
  EXPECT_NE(body.find("latest 1.1.0"), std::string::npos);

  Reply game = call("GET", "/api/v1/games/" + slug);
  EXPECT_EQ(game.body["latest_version"], "1.1.0");
  Reply mine = call("GET", "/api/v1/creator/games");
  ASSERT_EQ(mine.status, 200) << mine.raw;
  EXPECT_EQ(mine.body["games"][0]["latest_version"], "1.1.0") << mine.raw;

  // Only a beta so far: no main download, the beta beside the empty box.
  const std::string early = createGame("Early Bird");
  release(early, uploaded(early, makeBuild(100, 'e')), "0.1.0-alpha", "beta");
  const std::string earlyPage = page("/games/" + early);
  EXPECT_NE(earlyPage.find("No stable release yet."), std::string::npos) << earlyPage;
  EXPECT_NE(earlyPage.find("<h2>Beta 0.1.0-alpha"), std::string::npos) << earlyPage;
  EXPECT_EQ(call("GET", "/api/v1/games/" + early).body["latest_version"], "");
}

// A player keeps the file under a name that says which game it is; the
// stored archive keeps the name the program gave it.
TEST_F(PagesTest, DownloadsAreNamedForTheGame) {
  EXPECT_EQ(downloadName("star-path", "windows.zip"), "star-path-windows.zip");
  EXPECT_EQ(downloadName("star-path", "star-path-linux.zip"), "star-path-linux.zip");
  EXPECT_EQ(downloadName("star-path", "star-path.exe"), "star-path.exe");
  EXPECT_EQ(downloadName("star", "starpath.exe"), "star-starpath.exe");
  EXPECT_EQ(downloadName("star-path", "starpath.apk"), "star-path-starpath.apk");

  const std::string slug = createGame("Star Path");
  const Build b = makeBuild(500, 'w');
  Slot slot = openSlot(slug, b, "windows.zip");
  ASSERT_LT(put(slot, b.bytes).status, 300);
  release(slug, slot, "1.0.0");
  const std::string body = page("/games/" + slug);
  const std::string href = "/files/" + slot.uploadId + "/windows.zip";
  EXPECT_NE(body.find(href + "\" download=\"star-path-windows.zip\">star-path-windows.zip</a>"),
            std::string::npos)
      << body;

  auto file = client_->Get(href);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->get_header_value("Content-Disposition"),
            "attachment; filename=\"star-path-windows.zip\"");
  EXPECT_EQ(file->body, b.bytes);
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
  EXPECT_NE(manual.find(std::string("The manual of tolvane ") + manualVersion()),
            std::string::npos);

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

// games, open, update and media against the scripted service.

#include "http/multipart.h"
#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

const char* kNotSignedIn = "error: not signed in: run `tolvane login` (or set TOLVANE_TOKEN)\n";

class Pages : public CliTest {
 protected:
  FakeService fake;
  Pages() { env["TOLVANE_API"] = fake.api(); }
  void signIn() { env["TOLVANE_TOKEN"] = "t"; }
};

TEST_F(Pages, GamesAlignsByCharactersAndNeverCuts) {
  EXPECT_RUN(run({"ls"}), 1, "", kNotSignedIn);
  signIn();
  fake.expect("GET", "/api/v1/creator/games", 200, R"({"games":[
    {"slug":"star-path","status":"published","latest_version":"1.2.0","platforms":["windows","web"]},
    {"slug":"caf\u00e9","status":"draft","latest_version":"","platforms":[]},
    {"slug":"a-very-long-slug-of-thirty-chr","status":"unlisted","latest_version":"10.20.30-beta.1"}]})");
  EXPECT_RUN(run({"games"}), 0,
             "star-path                    published  v1.2.0      windows,web\n"
             "caf\u00e9                         draft      v-          \n"
             "a-very-long-slug-of-thirty-chr unlisted   v10.20.30-beta.1 \n",
             "");
}

TEST_F(Pages, GamesEmptyOrAbsentList) {
  signIn();
  for (const char* body : {R"({"games":[]})", R"({"games":null})", "{}"}) {
    fake.expect("GET", "/api/v1/creator/games", 200, body);
    EXPECT_RUN(run({"games"}), 0,
               "No games yet. Create one with: tolvane init --title \"My Game\"\n", "");
  }
  fake.expect("GET", "/api/v1/creator/games", 200, R"({"games":[]})");
  EXPECT_RUN(run({"games", "--json"}), 0, "{\n  \"games\": []\n}\n", "");
  fake.expect("GET", "/api/v1/creator/games", 200, "{}");
  EXPECT_RUN(run({"games", "--json"}), 0, "{\n  \"games\": null\n}\n", "");
}

TEST_F(Pages, OpenNeedsNoSignInAndNoNetwork) {
  env["TOLVANE_API"] = "https://example.test/api/v1";
  EXPECT_RUN(run({"open"}), 0, "https://example.test/games/\n", "");
  project.write("tolvane.json", R"({"game":"from-manifest"})");
  EXPECT_RUN(run({"open"}), 0, "https://example.test/games/from-manifest\n", "");
  EXPECT_RUN(run({"open", "x", "y", "--json"}), 0,
             "{\n  \"url\": \"https://example.test/games/x\"\n}\n", "");
  EXPECT_RUN(run({"open", "g", "--api", "http://other:8080/"}), 0, "http://other:8080/games/g\n",
             "");
}

TEST_F(Pages, UpdateBodyFromManifestAndFlags) {
  signIn();
  project.write(
      "tolvane.json",
      R"({"game":"g","title":"Manifest Title","tags":["m"],"engine":"E","description_file":"missing.md"})");
  project.write("d.md", "# Hi\n");
  fake.expect("PATCH", "/api/v1/creator/games/g", 200, R"({"slug":"g","url":"https://s/games/g"})");
  EXPECT_RUN(run({"update", "--from-manifest", "--title", "Flag Title", "--status", "unlisted",
                  "--github", "me/repo", "--tags", " , ", "--ai-tools", "a, b",
                  "--accent=", "--description-file", "d.md"}),
             0, "Updated g: https://s/games/g\n", "");
  EXPECT_EQ(
      fake.requests().back().body,
      R"({"ai_tools":["a","b"],"description_md":"# Hi\n","engine":"E","github_repo":"me/repo",)"
      R"("status":"unlisted","tags":null,"title":"Flag Title"})");
}

TEST_F(Pages, UpdateRefusals) {
  EXPECT_RUN(run({"update", "--title", "x"}), 1, "", kNotSignedIn);
  signIn();
  EXPECT_RUN(run({"update", "--from-manifest"}), 1, "",
             "error: which game? pass --game <slug> or run `tolvane init` to create "
             "tolvane.json\n");
  EXPECT_RUN(run({"update", "--from-manifest", "--game", "g"}), 1, "",
             "error: nothing to update; pass e.g. --tagline \"\u2026\" or --status published\n");
  EXPECT_RUN(run({"update", "--game", "g", "--description-file", "nope.md"}), 1, "",
             "error: open nope.md: no such file or directory\n");
  fake.expect(
      "PATCH", "/api/v1/creator/games/g", 400,
      R"({"error":"bad_status","message":"status must be one of published, unlisted, draft"})");
  EXPECT_RUN(run({"update", "--game", "g", "--status", "live"}), 1, "",
             "error: status must be one of published, unlisted, draft\n");
}

// A moved API answers a change with a redirect: following it would send a GET
// (or an empty PATCH) and report a change that never happened. A 303 says
// the change was made and where to read the result.
TEST_F(Pages, UpdateRedirectedIsAnErrorNotASuccess) {
  signIn();
  Reply seeOther;
  seeOther.status = 303;
  seeOther.headers["Location"] = "/api/v1/games/g";
  fake.expect("PATCH", "/api/v1/creator/games/g", seeOther);
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","url":"https://s/games/g"})");
  EXPECT_RUN(run({"update", "--game", "g", "--status", "published"}), 0,
             "Updated g: https://s/games/g\n", "");
  for (int status : {301, 302}) {
    SCOPED_TRACE(status);
    Reply moved;
    moved.status = status;
    moved.headers["Location"] = "/api/v2/creator/games/g";
    fake.expect("PATCH", "/api/v1/creator/games/g", moved);
    EXPECT_RUN(run({"update", "--game", "g", "--status", "published"}), 1, "",
               "error: Patch \"" + fake.api() + "/creator/games/g\": the server answered " +
                   std::to_string(status) + " with a redirect to \"" + fake.base() +
                   "/api/v2/creator/games/g\"; the PATCH was not sent there (is the address "
                   "right?)\n");
  }
}

TEST_F(Pages, MediaSendsOneMultipartFormPerFile) {
  signIn();
  project.write("tolvane.json", R"({"game":"g"})");
  project.write("art/cover.png", std::string("\x89PNG\r\n\x00\x01", 8));
  project.write("shot.png", "S");
  fake.expect("POST", "/api/v1/creator/games/g/media", 201, R"({"url":"https://cdn/1"})");
  fake.expect("POST", "/api/v1/creator/games/g/media", 201, "");
  EXPECT_RUN(run({"media", "art/cover.png", "shot.png", "--kind", "cover"}), 0, "",
             "\u2713 cover.png uploaded as cover\n\u2713 shot.png uploaded as cover\n");

  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  const std::string type = reqs[0].header("content-type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
  const std::string boundary = type.substr(prefix.size());
  EXPECT_GE(boundary.size(), 30u);
  EXPECT_NE(boundary, reqs[1].header("content-type").substr(prefix.size()));
  // The framing bytes are checked where the form is built; here, what the
  // server reads out of it.
  ASSERT_EQ(reqs[0].form.size(), 2u);
  EXPECT_EQ(reqs[0].form.at("kind").content, "cover");
  EXPECT_EQ(reqs[0].form.at("kind").filename, "");
  EXPECT_EQ(reqs[0].form.at("file").filename, "cover.png");
  EXPECT_EQ(reqs[0].form.at("file").contentType, "application/octet-stream");
  EXPECT_EQ(reqs[0].form.at("file").content, std::string("\x89PNG\r\n\x00\x01", 8));
  http::MultipartForm same(boundary);
  same.addField("kind", "cover");
  same.beginFile("file", "cover.png", "application/octet-stream");
  same.appendContent("\x89PNG\r\n\x00\x01", 8);
  const size_t formLength = same.finish().size();
  EXPECT_EQ(reqs[0].header("content-length"), std::to_string(formLength));
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer t");
  EXPECT_EQ(reqs[0].header("user-agent"), "tolvane-cli/0.1.0");
}

TEST_F(Pages, MediaJsonAndFailures) {
  signIn();
  project.write("a.png", "A");
  fake.expect("POST", "/api/v1/creator/games/g/media", 201, R"({"url":"https://cdn/a"})");
  EXPECT_RUN(run({"media", "a.png", "--game", "g", "--json"}), 0,
             "{\n  \"urls\": [\n    \"https://cdn/a\"\n  ]\n}\n", "");
  EXPECT_EQ(fake.requests().back().form.at("kind").content, "screenshot");

  const std::string usage =
      "error: usage: tolvane media FILE\u2026 --kind header|cover|screenshot [--game SLUG]\n";
  EXPECT_RUN(run({"media", "a.png"}), 1, "",
             "error: which game? pass --game <slug> or run `tolvane init` to create "
             "tolvane.json\n");
  EXPECT_RUN(run({"media", "--game", "g"}), 1, "", usage);
  fake.expect("POST", "/api/v1/creator/games/g/media", 201, R"({"url":"https://cdn/a"})");
  EXPECT_RUN(run({"media", "a.png", "missing.png", "--game", "g", "--json"}), 1,
             "{\"error\":\"open missing.png: no such file or directory\"}\n", "");
  // The first file went up before the second failed to open.
  fake.verify();

  project.write("./dir/b.png", "B");
  fake.expect("POST", "/api/v1/creator/games/g/media", 400,
              R"({"error":"bad_kind","message":"unknown kind"})");
  EXPECT_RUN(run({"media", "./dir/b.png", "--game", "g", "--kind", "poster"}), 1, "",
             "error: ./dir/b.png: unknown kind\n");
}

}  // namespace
}  // namespace tolvane::test

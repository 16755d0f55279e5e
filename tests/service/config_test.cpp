#include "service/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/client.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& k) -> std::optional<std::string> {
    auto it = vars.find(k);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ConfigPath, SystemFolderThenHomeButNeverRelative) {
  EXPECT_EQ(configPathFor("/x", envOf({{"HOME", "/h"}}), '/'), "/x/tolvane/config.json");
  EXPECT_EQ(configPathFor("", envOf({{"HOME", "/h"}}), '/'), "/h/.config/tolvane/config.json");
  EXPECT_EQ(configPathFor("C:\\Users\\a\\AppData\\Roaming", envOf({}), '\\'),
            "C:\\Users\\a\\AppData\\Roaming\\tolvane\\config.json");
  EXPECT_EQ(configPathFor("\\\\srv\\a", envOf({}), '\\'), "\\\\srv\\a\\tolvane\\config.json");
  // Without an absolute folder there is no path, rather than one in the
  // current folder, where a build or a commit would pick the sign-in up.
  EXPECT_EQ(configPathFor("", envOf({{"HOME", ""}}), '/'), "");
  EXPECT_EQ(configPathFor("", envOf({}), '/'), "");
  EXPECT_EQ(configPathFor("", envOf({{"HOME", "home/me"}}), '/'), "");
  EXPECT_EQ(configPathFor("", envOf({{"HOME", "/h"}}), '\\'), "");
  EXPECT_EQ(configPathFor("Roaming", envOf({}), '\\'), "");
}

TEST(LoadConfig, Precedence) {
  test::TempDir dir;
  const auto path =
      dir.write("c.json", R"({"token":"file-t","api":"https://f/api/v1/","user":"u"})");
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    config want;
  } cases[] = {
      {"file only", {}, {"file-t", "https://f/api/v1", "u"}},
      {"environment wins",
       {{"TOLVANE_TOKEN", "env-t"}, {"TOLVANE_API", "http://e//"}},
       {"env-t", "http://e", "u"}},
      {"empty environment ignored",
       {{"TOLVANE_TOKEN", ""}, {"TOLVANE_API", ""}},
       {"file-t", "https://f/api/v1", "u"}},
      {"only slashes become empty", {{"TOLVANE_API", "///"}}, {"file-t", "", "u"}},
  };
  for (const auto& c : cases) {
    const config got = loadConfigFrom(path.string(), envOf(c.env));
    EXPECT_EQ(got.Token, c.want.Token) << c.name;
    EXPECT_EQ(got.API, c.want.API) << c.name;
    EXPECT_EQ(got.User, c.want.User) << c.name;
  }
}

TEST(LoadConfig, MissingBrokenOrMistypedFile) {
  test::TempDir dir;
  const config none = loadConfigFrom((dir.path() / "absent.json").string(), envOf({}));
  EXPECT_EQ(none.Token, "");
  EXPECT_EQ(none.API, defaultAPIBase());

  const auto broken = dir.write("broken.json", R"({"token":"t")");
  EXPECT_EQ(loadConfigFrom(broken.string(), envOf({})).Token, "");

  const auto mistyped = dir.write("m.json", R"({"token":5,"user":"u","api":"http://a"})");
  const config m = loadConfigFrom(mistyped.string(), envOf({}));
  EXPECT_EQ(m.Token, "");
  EXPECT_EQ(m.User, "u");
  EXPECT_EQ(m.API, "http://a");
}

TEST(SaveConfig, BytesAndPermissions) {
  test::TempDir dir;
  const auto path = dir.path() / "a" / "b" / "config.json";
  ASSERT_FALSE(saveConfigTo(path.string(), "t", defaultAPIBase(), "").failed());
  EXPECT_EQ(test::readFile(path), "{\n  \"token\": \"t\"\n}");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A base that differs only in case is stored.
  ASSERT_FALSE(saveConfigTo(path.string(), "", "HTTPS://TOLVANE.GAMES/api/v1", "me").failed());
  EXPECT_EQ(
      test::readFile(path),
      "{\n  \"token\": \"\",\n  \"api\": \"HTTPS://TOLVANE.GAMES/api/v1\",\n  \"user\": \"me\"\n}");

  // A plain file where the folder should be.
  dir.write("blocker", "");
  EXPECT_TRUE(
      saveConfigTo((dir.path() / "blocker" / "tolvane" / "config.json").string(), "t", "", "")
          .failed());
}

// A file that was there, made under a lax umask or by hand, ends private
// too, whichever way it is rewritten; only a folder we did not make is
// left as it is, with a word about it.
TEST(SaveConfig, TheFileEndsPrivateAndAnOpenFolderIsTold) {
  test::TempDir dir;
  const auto folder = dir.path() / "tolvane";
  const auto path = folder / "config.json";
  const auto linked = dir.path() / "dotfiles-config.json";
  const struct {
    const char* name;
    bool throughLink;
    unsigned folderMode;
    bool told;
  } cases[] = {
      {"0644 file in a 0755 folder", false, 0755, true},
      {"0644 file in a private folder", false, 0700, false},
      {"link to a 0644 file elsewhere", true, 0750, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), c.folderMode);
    const mode_t oldMask = umask(022);
    if (c.throughLink) {
      std::filesystem::remove(linked);
      dir.write(linked.filename().string(), "{}");
      std::filesystem::create_symlink(linked, path);
    } else {
      dir.write("tolvane/config.json", "{}");
    }
    umask(oldMask);
    std::vector<std::string> notes;
    ASSERT_FALSE(saveConfigTo(path.string(), "secret", "", "", [&](const std::string& n) {
                   notes.push_back(n);
                 }).failed());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::readFile(path), "{\n  \"token\": \"secret\"\n}");
    if (c.throughLink) {
      EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.folderMode) << "the folder is the user's";
    if (c.told) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_NE(notes[0].find(folder.string() + " is readable by other users"), std::string::npos)
          << notes[0];
    } else {
      EXPECT_TRUE(notes.empty());
    }
  }
}

TEST(SiteBase, CutsTheApiSuffixOnce) {
  EXPECT_EQ(siteBase("https://x/api/v1"), "https://x");
  EXPECT_EQ(siteBase("https://x/api/v1/api/v1"), "https://x/api/v1");
  EXPECT_EQ(siteBase("/api/v1"), "");
  for (const char* same : {"https://x/api/v2", "https://x/API/V1", "https://x/api/v1/x", "api/v1"})
    EXPECT_EQ(siteBase(same), same);
}

// An answer with a status and a body and nothing else.
http::Response answer(long status, std::string body) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(DecodeResp, ErrorMessages) {
  const struct {
    long status;
    std::string body;
    std::string message;
    int apiStatus;
  } cases[] = {
      {500, "", "HTTP 500: ", 500},
      // No final answer is no success.
      {101, "", "HTTP 101: ", 101},
      {502, "  <html>Bad</html>\n", "HTTP 502: <html>Bad</html>", 502},
      {409, R"({"error":"slug_taken"})", "HTTP 409 slug_taken", 409},
      {400, R"({"error":"x","message":"Nice words"})", "Nice words", 400},
      // The status is the answer's: a body cannot turn a refusal into "not found".
      {403, R"({"status":404,"error":"not_found"})", "HTTP 403 not_found", 403},
      {502, R"({"Status":404,"message":"upstream"})", "upstream", 502},
      {418, R"({"message":5,"error":"teapot"})", "HTTP 418 teapot", 418},
  };
  for (const auto& c : cases) {
    userResp out;
    const Error e = decodeResp(answer(c.status, c.body), &out);
    ASSERT_TRUE(e.failed()) << c.body;
    EXPECT_EQ(e.message(), c.message) << c.body;
    ASSERT_NE(findApi(e), nullptr);
    EXPECT_EQ(findApi(e)->Status, c.apiStatus) << c.body;
  }
}

TEST(DecodeResp, SuccessBodies) {
  userResp out;
  out.Username = "kept";
  EXPECT_FALSE(decodeResp(answer(204, ""), &out).failed());
  EXPECT_EQ(out.Username, "kept");
  EXPECT_TRUE(decodeResp(answer(200, "not json"), &out).failed());
  EXPECT_FALSE(decodeResp<userResp>(answer(200, "not json"), nullptr).failed());
  EXPECT_FALSE(decodeResp(answer(299, R"({"username":"a","id":3})"), &out).failed());
  EXPECT_EQ(out.Username, "a");
  EXPECT_EQ(out.ID, 3);
}

}  // namespace
}  // namespace tolvane

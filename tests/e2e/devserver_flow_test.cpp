// The main flows against the local stand-in of the service: a careful
// service with its own checks, rather than scripted answers.

#ifdef TOLVANE_DEVSERVER_BIN

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/devserver_fixture.h"

namespace tolvane::test {
namespace {

// Storage failures and the retries that carry a push through them are run
// in-process, on a clock that does not sleep: tests/publish/push_command_test.cpp.
using DevServerFlow = DevServerTest;

TEST_F(DevServerFlow, SignInSetUpPushUpdateMediaSignOut) {
  EXPECT_RUN(run({"login", "--token", token}), 0, "Signed in as dev\n", "");
  env.erase("TOLVANE_API");  // from here on the stored base is used

  project.write("build/linux/game.x86_64", "#!/bin/sh\n");
  project.write("build/web/index.html", "<html></html>");
  std::filesystem::create_symlink("game.x86_64", project.path() / "build/linux/game");
  const auto init = run({"init", "--title", "Star Path", "--tags", "arcade"});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.err, "Created game star-path (draft) \u2192 " + site + "/games/star-path\n");

  const auto push = run({"push", "--version", "v1.0.0", "--notes", "First"});
  EXPECT_EQ(push.status, 0) << push.err;
  EXPECT_EQ(push.out, "\u2713 Released star-path 1.0.0 \u2192 " + site + "/games/star-path\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  // Every archive the stand-in stored is a valid ZIP.
  const auto stored = storedUploads();
  EXPECT_EQ(stored.size(), 2u);
  for (const auto& f : stored) {
    const auto t = unzipTest(f);
    EXPECT_EQ(t.status, 0) << f << t.out << t.err;
  }

  const auto games = run({"games", "--json"});
  ASSERT_EQ(games.status, 0) << games.err;
  const auto list = nlohmann::json::parse(games.out);
  EXPECT_EQ(list["games"][0]["latest_version"], "1.0.0");
  EXPECT_EQ(list["games"][0]["platforms"], nlohmann::json({"linux", "web"}));

  EXPECT_RUN(run({"update", "--status", "published", "--tagline", "Fly"}), 0,
             "Updated star-path: " + site + "/games/star-path\n", "");
  EXPECT_RUN(run({"update", "--status", "live"}), 1, "",
             "error: status must be one of published, unlisted, draft\n");

  project.write("cover.png", "\x89PNG");
  const auto media = run({"media", "cover.png", "--kind", "cover", "--json"});
  EXPECT_EQ(media.status, 0) << media.out;
  EXPECT_NE(nlohmann::json::parse(media.out)["urls"][0].get<std::string>().find("http://"),
            std::string::npos);
  const auto badKind = run({"media", "cover.png", "--kind", "poster"});
  EXPECT_EQ(badKind.status, 1);
  EXPECT_EQ(badKind.err.rfind("error: cover.png: ", 0), 0u) << badKind.err;

  EXPECT_RUN(run({"logout"}), 0, "Signed out.\n", "");
  // The token was revoked at the service, not only forgotten here.
  env["TOLVANE_TOKEN"] = token;
  const auto after = run({"whoami"});
  EXPECT_EQ(after.status, 1);
}

}  // namespace
}  // namespace tolvane::test

#endif

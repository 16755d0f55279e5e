#include "publish/build_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tolvane {
namespace {

// The entries a walk hands out ("name/" for folders, "name@" for links) and
// its tally, for a macOS bundle packed under its own name: the patterns see
// paths below the bundle, never the bundle's own name.
TEST(BuildWalk, PatternsMatchBelowThePackedFolderAndTheTallyFollows) {
  test::TempDir dir;
  dir.write("Game.app/Contents/MacOS/Game", "binary");
  dir.write("Game.app/Contents/Frameworks/Lib.framework/Lib", "library");
  dir.write("Game.app/Contents/Resources/Game.dSYM/info", "symbols");
  dir.write("Game.app/Contents/Resources/level.pak", "pak");
  dir.write("Game.app/.git/HEAD", "ref");
  std::filesystem::create_symlink("MacOS/Game", dir.path() / "Game.app/Contents/run");

  const struct {
    std::vector<std::string> patterns;
    std::string entries;
    int64_t bytes, leftOut;
  } cases[] = {
      {{},
       "Game.app/ Game.app/Contents/ Game.app/Contents/Frameworks/ "
       "Game.app/Contents/Frameworks/Lib.framework/ Game.app/Contents/Frameworks/Lib.framework/Lib "
       "Game.app/Contents/MacOS/ Game.app/Contents/MacOS/Game Game.app/Contents/Resources/ "
       "Game.app/Contents/Resources/Game.dSYM/ Game.app/Contents/Resources/Game.dSYM/info "
       "Game.app/Contents/Resources/level.pak Game.app/Contents/run@ ",
       6 + 7 + 7 + 3,
       0},
      // Anchored at the packed folder; a folder left out is not entered.
      {{"Contents/Frameworks/", "*.dsym/", "/Game.app"},
       "Game.app/ Game.app/Contents/ Game.app/Contents/MacOS/ Game.app/Contents/MacOS/Game "
       "Game.app/Contents/Resources/ Game.app/Contents/Resources/level.pak "
       "Game.app/Contents/run@ ",
       6 + 3,
       2},
      // "run" is a link, not a folder; "**" reaches any depth.
      {{"run/", "**/*.PAK", "Contents/MacOS/*"},
       "Game.app/ Game.app/Contents/ Game.app/Contents/Frameworks/ "
       "Game.app/Contents/Frameworks/Lib.framework/ Game.app/Contents/Frameworks/Lib.framework/Lib "
       "Game.app/Contents/MacOS/ Game.app/Contents/Resources/ "
       "Game.app/Contents/Resources/Game.dSYM/ Game.app/Contents/Resources/Game.dSYM/info "
       "Game.app/Contents/run@ ",
       7 + 7,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patterns.empty() ? "no patterns" : c.patterns[0]);
    auto rules = ignoreRules::parse(c.patterns);
    ASSERT_FALSE(rules.failed()) << rules.error().message();
    std::string seen;
    auto tally = walkBuild(dir.str(), "Game.app", *rules, [&](const buildEntry& e) {
      seen += e.Name +
              (e.Kind == buildEntry::kind::folder ? "/"
               : e.Kind == buildEntry::kind::link ? "@"
                                                  : "") +
              " ";
      return Error();
    });
    ASSERT_FALSE(tally.failed()) << tally.error().message();
    EXPECT_EQ(seen, c.entries);
    EXPECT_EQ(tally->Bytes, c.bytes);
    EXPECT_EQ(tally->LeftOut, c.leftOut);
    size_t count = 0;
    for (char ch : seen) count += ch == ' ';
    EXPECT_EQ(tally->Entries, static_cast<int64_t>(count));
  }
}

// A failure handed back by the visitor ends the walk with it.
TEST(BuildWalk, StopsAtTheFirstFailure) {
  test::TempDir dir;
  dir.write("build/a", "1");
  dir.write("build/b", "2");
  int calls = 0;
  auto tally = walkBuild(dir.str() + "/build", "", {}, [&](const buildEntry& e) {
    ++calls;
    return e.Name == "a" ? Error::make("disk full") : Error();
  });
  ASSERT_TRUE(tally.failed());
  EXPECT_EQ(tally.error().message(), "disk full");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tolvane

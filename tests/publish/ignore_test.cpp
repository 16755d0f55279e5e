#include "publish/ignore.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

TEST(IgnoreRules, PatternCases) {
  const struct {
    const char* pattern;
    const char* path;
    bool folder;
    bool ignored;
  } cases[] = {
      // A name pattern matches at any depth; * and ? stay inside one element.
      {"*.pdb", "game.pdb", false, true},
      {"*.pdb", "bin/x64/game.pdb", false, true},
      {"*.pdb", "game.pdb.txt", false, false},
      {"*.PDB", "Game.pdb", false, true},  // letter case is ignored
      {"?.log", "a.log", false, true},
      {"?.log", "ab.log", false, false},
      {"*", "anything/at/all", false, true},
      // A "/" anchors the pattern at the packed folder.
      {"logs/*.txt", "logs/a.txt", false, true},
      {"logs/*.txt", "logs/sub/a.txt", false, false},
      {"logs/*.txt", "x/logs/a.txt", false, false},
      {"*/a.txt", "logs/a.txt", false, true},
      {"/notes.md", "notes.md", false, true},
      {"/notes.md", "docs/notes.md", false, false},
      // ** crosses elements; a trailing one is what lies inside.
      {"logs/**", "logs/a/b/c.txt", false, true},
      {"logs/**", "logs", true, false},
      {"**/cache", "cache", true, true},
      {"**/cache", "a/b/cache", true, true},
      {"a/**/z", "a/z", false, true},
      {"a/**/z", "a/b/c/z", false, true},
      {"a/**/z", "a/b/c/y", false, false},
      // A trailing / is for folders only.
      {"*.dSYM/", "Game.dSYM", true, true},
      {"*.dSYM/", "Game.dSYM", false, false},
      {"build/", "src/build", true, true},
      // Names outside ASCII, lower-cased by Unicode.
      {"ÉCRAN*", "écran-1.png", false, true},
      {"?.txt", "é.txt", false, true},
  };
  for (const auto& c : cases) {
    auto rules = ignoreRules::parse({c.pattern});
    ASSERT_FALSE(rules.failed()) << c.pattern << ": " << rules.error().message();
    EXPECT_EQ(rules->ignores(c.path, c.folder), c.ignored) << c.pattern << " vs " << c.path;
  }
}

// Many "**" elements against a deep path: each way of spreading the path
// over them is the same question, asked once, so the answer comes at once
// instead of after every spread is tried (there are billions here).
TEST(IgnoreRules, ManyDoubleStarsAgainstADeepPath) {
  std::string pattern, path;
  for (int i = 0; i < 12; ++i) pattern += "**/";
  for (int i = 0; i < 40; ++i) path += "a/";
  auto rules = ignoreRules::parse({pattern + "z"});
  ASSERT_FALSE(rules.failed());
  EXPECT_FALSE(rules->ignores(path + "y", false));
  EXPECT_TRUE(rules->ignores(path + "z", false));
}

TEST(IgnoreRules, ListsAndRefusals) {
  auto blank = ignoreRules::parse({"", "  ", "\t"});
  ASSERT_FALSE(blank.failed());
  EXPECT_TRUE(blank->empty());
  EXPECT_FALSE(blank->ignores("a", false));

  auto several = ignoreRules::parse({" *.pdb ", "logs/"});
  ASSERT_FALSE(several.failed());
  EXPECT_TRUE(several->ignores("x.pdb", false));
  EXPECT_TRUE(several->ignores("logs", true));
  EXPECT_FALSE(several->ignores("game.exe", false));

  const struct {
    const char* pattern;
    const char* message;
  } refused[] = {
      {"logs\\*.txt", "invalid ignore pattern \"logs\\\\*.txt\": use / to separate folders"},
      {"/", "invalid ignore pattern \"/\": it names no entry"},
      {"a//b", "invalid ignore pattern \"a//b\": it holds an empty path element"},
      {"../x", "invalid ignore pattern \"../x\": \".\" and \"..\" cannot name an entry"},
      {"a**", "invalid ignore pattern \"a**\": \"**\" must be a path element of its own"},
  };
  for (const auto& r : refused) {
    auto rules = ignoreRules::parse({"*.ok", r.pattern});
    ASSERT_TRUE(rules.failed()) << r.pattern;
    EXPECT_EQ(rules.error().message(), r.message);
  }
}

}  // namespace
}  // namespace tolvane

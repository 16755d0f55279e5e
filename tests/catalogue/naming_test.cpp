#include <gtest/gtest.h>

#include "catalogue/create.h"
#include "catalogue/platform_guess.h"

namespace tolvane {
namespace {

TEST(GuessPlatform, RuleOrderAndEndings) {
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"webgame.apk", "android"},
      {"html5-demo.gba", "gba"},
      {"MacOS-WebGL.zip", "web"},
      {"webapp.appimage", "web"},
      {"Darwin-Build", "macos"},
      {"Machine-Win64.exe", "macos"},
      {"game-linux.exe", "linux"},
      {"game-win.x86_64", "linux"},
      {"Game.app", "macos"},
      {"Game.AppImage", "linux"},
      {"showing-off.zip", "windows"},
      {".exe", "windows"},
      {"game-x86_64.zip", ""},
      {"index.html", ""},
      {"Android", ""},
      {"GAME.GBA", "gba"},
      {"exe", ""},
      {"x.dmg", "macos"},
      {"build.wasm", "web"},
      {"OSX", "macos"},
      {"", ""},
      // Lower-cased by the Unicode mapping: the capital dotted I becomes "i".
      {"W\u0130N32", "windows"},
      {"\u0174IN", ""},  // Ŵ lowers to ŵ, which is not "w"
  };
  for (const auto& c : cases) EXPECT_EQ(guessPlatform(c.name), c.want) << c.name;
}

TEST(Slug, FromTitle) {
  const struct {
    const char* title;
    const char* slug;
  } cases[] = {
      {"Star Path", "star-path"},
      {"Hello, World!", "hello--world"},
      {"--Cool_Game 2--", "cool-game-2"},
      {"\u00dcn\u00efcode Game", "n-code-game"},
      {"!!!", ""},
      {"", ""},
      {"ABC123", "abc123"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugFromTitle(c.title), c.slug) << c.title;
  EXPECT_EQ(slugChar(U'\u00e9'), U'-');
  EXPECT_EQ(slugChar(U'Z'), U'z');
}

}  // namespace
}  // namespace tolvane

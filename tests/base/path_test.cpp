#include "base/path.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(LastElement, Table) {
  const struct {
    const char* path;
    const char* element;
  } cases[] = {
      {"game.exe", "game.exe"},
      {"build/linux", "linux"},
      {"build/linux/", "linux"},
      {"build/linux//", "linux"},
      {"build\\windows\\Game.exe", "Game.exe"},
      {"build\\mixed/Game.app\\", "Game.app"},
      {"/home/ada/Star Path", "Star Path"},
      {"/", "/"},
      {"///", "/"},
      {"\\", "/"},
      {"", "."},
      {".", "."},
      {"..", ".."},
      {"C:game.exe", "game.exe"},
      {"C:\\Users\\ada\\Game", "Game"},
      {"C:\\", "C:"},
      {"C:", "C:"},
      // Only a first element can carry a drive name.
      {"dir/C:game.exe", "C:game.exe"},
      {"1:game.exe", "1:game.exe"},
      {"\u00fcn\u00ef/\u00e9t\u00e9", "\u00e9t\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(lastElement(c.path), c.element) << '"' << c.path << '"';
}

}  // namespace
}  // namespace tolvane

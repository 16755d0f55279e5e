/*
 * Runs platformProblem over accepted names, aliases and slips, and compares its whole message; an
 * empty string means the name is accepted.
 */
#include "catalogue/platform_check.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(PlatformProblem, KnownNamesPassAndOthersNameTheOneMeant) {
  for (const char* known : {"windows", "macos", "linux", "web", "android", "gba"})
    EXPECT_EQ(platformProblem(known), "") << known;
  const struct {
    const char* given;
    const char* meant;  // "" when nothing is near
  } cases[] = {
      {"win", "windows"},
      {"Windows", "windows"},
      {"win64", "windows"},
      {"osx", "macos"},
      {"mac", "macos"},
      {"html5", "web"},
      {"lin", "linux"},
      {"andriod", "android"},
      {"gb", "gba"},
      {"xbox", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string problem = platformProblem(c.given);
    // The hint is built for every row but joined on only where a name is meant, so "xbox" and the
    // empty name go straight from the quoted name to the list of platforms.
    const std::string hint = std::string(" (did you mean ") + c.meant + "?)";
    EXPECT_EQ(problem, std::string("unknown platform \"") + c.given + "\"" +
                           (*c.meant ? hint : "") +
                           "; the platforms are windows, macos, linux, web, android, gba");
  }
}

}  // namespace
}  // namespace tolvane

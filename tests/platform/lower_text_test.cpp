#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tolvane::platform {
namespace {

TEST(LowerText, LettersByTheUnicodeMappingInvalidBytesAsTheyAre) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"Game-WIN64.exe", "game-win64.exe"},
      {"\u00dcN\u00cfCODE", "\u00fcn\u00efcode"},
      {"\u0394\u0399\u0391", "\u03b4\u03b9\u03b1"},
      {"A\xff"
       "B\xc3",
       "a\xff"
       "b\xc3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lowerText(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace tolvane::platform

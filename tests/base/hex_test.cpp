#include "base/hex.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(Hex, BothCasesOverEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string lower = hexLower(all.data(), all.size());
  const std::string upper = hexUpper(all.data(), all.size());
  ASSERT_EQ(lower.size(), 512u);
  EXPECT_EQ(lower.substr(0, 8), "00010203");
  EXPECT_EQ(lower.substr(2 * 0x9f, 6), "9fa0a1");
  EXPECT_EQ(lower.substr(508), "feff");
  EXPECT_EQ(upper.substr(2 * 0x9f, 6), "9FA0A1");
  EXPECT_EQ(upper.substr(508), "FEFF");
  EXPECT_EQ(hexLower("", 0), "");
}

}  // namespace
}  // namespace tolvane

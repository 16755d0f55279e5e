#include "publish/version_order.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(CompareVersions, Table) {
  const struct {
    const char* a;
    const char* b;
    std::optional<int> order;
  } cases[] = {
      {"1.1.0", "1.2.0", -1},
      {"1.10", "1.9.9", 1},  // numbers, not text
      {"1.2", "1.2.0", 0},
      {"v1.2.0", "1.2.0", 0},
      {"1.2.0-rc.1", "1.2.0", -1},
      {"1.2.0", "1.2.0-rc.1", 1},
      {"1.2.0+build.7", "1.2.0", 0},
      {"1.2.0-rc.1", "1.2.0-rc.2", std::nullopt},
      {"2024.06.01", "2024.5.30", 1},
      {"gold", "1.0", std::nullopt},
      {"1..2", "1.0", std::nullopt},
      {"1.2.", "1.0", std::nullopt},
      {"1.0-", "1.0", std::nullopt},
      {"", "1.0", std::nullopt},
      {"1234567890123456789", "1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
}

}  // namespace
}  // namespace tolvane

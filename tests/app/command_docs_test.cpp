// What the build writes from the command table, beyond what the manual and
// completion checks in tests/install read from the real files.

#include "app/command_docs.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(CommandDocs, TheManualsMarkersAreFilledOrRefused) {
  const std::vector<Command> table = {
      {{{"send"}, {}, UnknownFlags::Refuse, false, "", "send"}, nullptr},
      {{{"look"}, {}, UnknownFlags::Warn, false, "", "look"}, nullptr},
      {{{"keep"}, {}, UnknownFlags::Refuse, false, "", "keep"}, nullptr},
  };
  const auto filled =
      fillManual("before\n.\\\" table: refusing ;\n.\\\" table: warning\nafter\n", table);
  ASSERT_FALSE(filled.failed()) << filled.error().message();
  EXPECT_EQ(*filled, "before\n.Cm send\nand\n.Cm keep ;\n.Cm look\nafter\n");
  // A marker with a typo would leave a hole in the manual: it stops the build.
  const auto typo = fillManual(".\\\" table: synopsys\n", table);
  ASSERT_TRUE(typo.failed());
  EXPECT_EQ(typo.error().message(),
            "the manual asks the table for \"synopsys\", which it cannot give");
}

}  // namespace
}  // namespace tolvane

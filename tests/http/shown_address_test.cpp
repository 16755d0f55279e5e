#include "http/shown_address.h"

#include <gtest/gtest.h>

namespace tolvane::http {
namespace {

TEST(ShownAddress, QueriesAndFragmentsAreCutWhereverAnAddressStands) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"https://s.test/b/1.zip?sv=1&sig=abc", "https://s.test/b/1.zip?\u2026"},
      {"https://s.test/b/1.zip#frag", "https://s.test/b/1.zip?\u2026"},
      {"https://s.test/b/1.zip", "https://s.test/b/1.zip"},
      {"Put \"https://s.test/b?sig=a\": Failed to connect",
       "Put \"https://s.test/b?\u2026\": Failed to connect"},
      // A redirect's target as the server sent it, a blank inside the quotes.
      {"redirect to \"https://o.test/x?sig=a b\\\"c\" refused",
       "redirect to \"https://o.test/x?\u2026\" refused"},
      {"two: http://a.test/?k=1 and https://b.test/p?k=2.",
       "two: http://a.test/?\u2026 and https://b.test/p?\u2026"},
      {"no address here?x=1", "no address here?x=1"},
      {"cut short: https://", "cut short: https://"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutQueries(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace tolvane::http

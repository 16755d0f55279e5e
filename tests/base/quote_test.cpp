#include "base/quote.h"
#include "service/api_error.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace tolvane {
namespace {

TEST(Quote, Escapes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"--help", "\"--help\""},
      {"", "\"\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x7f", 2), R"("\x00\x7f")"},
      {"\xff", R"("\xff")"},
      {"héllo ✓", "\"héllo ✓\""},
      {"\u00a0\u200b\u2028", R"("\u00a0\u200b\u2028")"},
      {"\U000F0000", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(ErrorChain, WrapKeepsCauseAndApiErrorIsFound) {
  const Error api = apiFailure({404, "not_found", ""});
  EXPECT_EQ(api.message(), "HTTP 404 not_found");
  const Error wrapped = Error::wrap("upload a.zip: ", Error::wrap("x: ", api));
  EXPECT_EQ(wrapped.message(), "upload a.zip: x: HTTP 404 not_found");
  ASSERT_NE(findApi(wrapped), nullptr);
  EXPECT_EQ(findApi(wrapped)->Status, 404);
  EXPECT_EQ(findApi(Error::make("plain")), nullptr);
  EXPECT_FALSE(Error().failed());
}

}  // namespace
}  // namespace tolvane

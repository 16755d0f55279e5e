#include "json/diagnose.h"

#include <gtest/gtest.h>

namespace tolvane::json {
namespace {

TEST(Diagnose, NamesTheLineColumnAndCause) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"{\n  \"game\": \"g\",\n  \"builds\": [],\n}\n", "line 4, column 1: trailing comma"},
      {"{\"builds\": [1, 2,]}", "line 1, column 18: trailing comma"},
      {"{\n  \"game\": \"g\"\n  \"title\": \"T\"\n}", "line 3, column 3: missing comma"},
      {"{\n  \"game\": \"g\",\n",
       "line 3, column 1: the text ends too early (a bracket or a "
       "quote left open?)"},
      {"{'game': 'g'}", "line 1, column 2: texts and names take double quotes"},
      {"{\n  // a note\n  \"game\": \"g\"\n}", "line 2, column 3: comments are not allowed"},
      {"{\"t\": \"é\" @}", "line 1, column 11: unexpected \"@\""},
      {"{\"a\": tru}", "line 1, column 7: unexpected \"tru\""},
      {"{\"a\": \"x\ny\"}",
       "line 1, column 9: a line break or another control character "
       "inside a text (write \\n for a line break)"},
      {"", "line 1, column 1: the text ends too early (a bracket or a quote left open?)"},
      // A quote that ends no text: the cause is what stands before it, not
      // the file's first character.
      {"\n\n  -\":[1]", "line 3, column 3: unexpected \"-\""},
  };
  for (const auto& c : cases) {
    const auto p = diagnose(c.text);
    ASSERT_TRUE(p.has_value()) << c.text;
    EXPECT_EQ(p->text(), c.problem) << c.text;
  }
  EXPECT_FALSE(diagnose("{\"game\": \"g\", \"builds\": [{\"path\": \"x\"}]}").has_value());
  // A lone surrogate escape reads as U+FFFD, as the reader takes it: no fault.
  EXPECT_FALSE(diagnose("{\"g\\udaaa\": \"\\ud800x\"}").has_value());
}

}  // namespace
}  // namespace tolvane::json

#include <gtest/gtest.h>

#include "json/record.h"
#include "service/records.h"

namespace tolvane {

struct inner {
  std::string Name;
  std::string Extra;
};
struct outer {
  std::string Game;
  std::string Title;
  std::optional<std::vector<std::string>> Tags;
  int64_t Size = 0;
  bool Flag = false;
  std::vector<inner> Items;
};

template <>
struct json::Record<inner> {
  static const Fields<inner>& fields() {
    static const Fields<inner> f = {field("name", &inner::Name),
                                    field("extra", &inner::Extra, Empty::Omit)};
    return f;
  }
};
template <>
struct json::Record<outer> {
  static const Fields<outer>& fields() {
    static const Fields<outer> f = {
        field("game", &outer::Game),
        field("title", &outer::Title, Empty::Omit),
        field("tags", &outer::Tags, Empty::Omit),
        field("size", &outer::Size),
        field("flag", &outer::Flag),
        field("items", &outer::Items, Empty::AsNull),
    };
    return f;
  }
};

namespace {

TEST(JsonWrite, RecordsKeepFieldOrderAndEmptyRules) {
  outer o;
  EXPECT_EQ(json::compact(json::toValue(o)), R"({"game":"","size":0,"flag":false,"items":null})");
  o.Title = "T";
  o.Tags = std::vector<std::string>{"a"};
  o.Items = {{"x", ""}, {"y", "z"}};
  EXPECT_EQ(json::compact(json::toValue(o)),
            R"({"game":"","title":"T","tags":["a"],"size":0,"flag":false,)"
            R"("items":[{"name":"x"},{"name":"y","extra":"z"}]})");
}

TEST(JsonWrite, PairsSortByteOrderAndListsAbsentVersusEmpty) {
  json::Pairs p;
  p.set("title", "x").set("ai_tools", json::toValue(std::optional<std::vector<std::string>>()));
  p.set("Zed", json::Value::array()).set("slug", "s");
  EXPECT_EQ(json::compact(p.value()), R"({"Zed":[],"ai_tools":null,"slug":"s","title":"x"})");
}

TEST(JsonWrite, EscapingAndInvalidUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<a & b>", R"("\u003ca \u0026 b\u003e")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
      {"é ✓ 😀", "\"é ✓ 😀\""},
      // One replacement character per bad byte: a lone continuation byte, a
      // truncated sequence, an overlong form and an encoded surrogate.
      {"a\x80z", "\"a\uFFFDz\""},
      {"\xE2\x82", "\"\uFFFD\uFFFD\""},
      {"\xC0\xAF", "\"\uFFFD\uFFFD\""},
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json::compact(json::Value(c.in)), c.out) << c.in;
}

TEST(JsonWrite, IndentedForm) {
  json::Value v = json::Value::object();
  v["a"] = 1;
  v["b"] = json::Value::array({"x", "y"});
  v["c"] = json::Value::object();
  v["d"] = json::Value::array();
  v["e"] = json::Value::object({{"k", true}});
  EXPECT_EQ(json::indented(v),
            "{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    \"y\"\n  ],\n  \"c\": {},\n  \"d\": [],\n"
            "  \"e\": {\n    \"k\": true\n  }\n}");
}

TEST(JsonRead, LenientRules) {
  outer o;
  o.Title = "kept";
  // Unknown members are ignored, null leaves the field, other letter case matches.
  EXPECT_FALSE(json::read(R"({"GAME":"g","title":null,"unknown":[1,2],"Size":7})", o).failed());
  EXPECT_EQ(o.Game, "g");
  EXPECT_EQ(o.Title, "kept");
  EXPECT_EQ(o.Size, 7);

  // Members apply in document order, so the last one naming a field wins.
  outer twice;
  EXPECT_FALSE(json::read(R"({"Game":"folded","game":"exact"})", twice).failed());
  EXPECT_EQ(twice.Game, "exact");
}

TEST(JsonRead, WrongTypeIsSkippedOthersApplyAndErrorReported) {
  outer o;
  const Error e = json::read(R"({"game":5,"title":"t","tags":"one","size":1.5,"flag":true})", o);
  EXPECT_TRUE(e.failed());
  EXPECT_EQ(o.Game, "");
  EXPECT_EQ(o.Title, "t");
  EXPECT_FALSE(o.Tags.has_value());
  EXPECT_EQ(o.Size, 0);
  EXPECT_TRUE(o.Flag);
}

TEST(JsonRead, InvalidDocumentChangesNothingAndNullIsNoError) {
  for (const char* doc : {"{\"game\":\"x\"", "", "{} trailing", "[1]", "\"text\""}) {
    outer o;
    o.Game = "before";
    EXPECT_TRUE(json::read(doc, o).failed()) << doc;
    EXPECT_EQ(o.Game, "before") << doc;
  }
  outer o;
  EXPECT_FALSE(json::read("null", o).failed());
}

TEST(JsonRead, ListsAndIntegers) {
  outer o;
  EXPECT_FALSE(json::read(R"({"tags":[],"items":[{"name":"a"},null]})", o).failed());
  ASSERT_TRUE(o.Tags.has_value());
  EXPECT_TRUE(o.Tags->empty());
  ASSERT_EQ(o.Items.size(), 2u);
  EXPECT_EQ(o.Items[0].Name, "a");

  // Out of range for a 64-bit integer: an error, the field unchanged.
  outer big;
  EXPECT_TRUE(json::read(R"({"size":18446744073709551615})", big).failed());
  EXPECT_EQ(big.Size, 0);
  EXPECT_FALSE(json::read(R"({"size":-9223372036854775808})", big).failed());
  EXPECT_EQ(big.Size, INT64_MIN);
}

TEST(JsonRead, InvalidUtf8InsideTextsIsReplaced) {
  outer o;
  EXPECT_FALSE(json::read("{\"game\":\"a\xffz\"}", o).failed());
  EXPECT_EQ(o.Game, "a\uFFFDz");
}

// A surrogate escape that is not half of a high-low pair (a title cut in the
// middle of an emoji) reads as U+FFFD instead of spoiling the whole document.
TEST(JsonRead, LoneSurrogateEscapesAreReplaced) {
  const struct {
    const char* text;  // the JSON text of "game"
    const char* want;
  } cases[] = {
      {R"("\ud800")", "\uFFFD"},
      {R"("a\uDBFFb")", "a\uFFFDb"},
      {R"("\udc00")", "\uFFFD"},
      {R"("\ud800\u0041")", "\uFFFDA"},
      {R"("\ud800\n")", "\uFFFD\n"},
      {R"("\udc00\ud800")", "\uFFFD\uFFFD"},
      {R"("\ud800\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\uD83D\uDE00")", "\U0001F600"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, then plain letters
      {R"("\\\ud800")", "\\\uFFFD"},
      {R"("\"\ud800")", "\"\uFFFD"},
  };
  for (const auto& c : cases) {
    outer o;
    EXPECT_FALSE(json::read(std::string(R"({"title":"\ud800","game":)") + c.text + "}", o).failed())
        << c.text;
    EXPECT_EQ(o.Game, c.want) << c.text;
    EXPECT_EQ(o.Title, "\uFFFD");
  }
  // In a member name too.
  outer named;
  EXPECT_FALSE(json::read(R"({"\udfff":1,"game":"g"})", named).failed());
  EXPECT_EQ(named.Game, "g");
  // A broken escape still makes the document invalid.
  for (const char* doc : {R"({"game":"\ud80"})", R"({"game":"\ud800\u12"})"}) {
    outer o;
    EXPECT_TRUE(json::read(doc, o).failed()) << doc;
  }
}

TEST(JsonRead, ApiErrorStatusIsNotABodyMember) {
  apiError e;
  e.Status = 403;
  EXPECT_FALSE(json::read(R"({"STATUS":404,"error":"nope"})", e).failed());
  EXPECT_EQ(e.Status, 403);
  EXPECT_EQ(e.Code, "nope");
}

}  // namespace
}  // namespace tolvane

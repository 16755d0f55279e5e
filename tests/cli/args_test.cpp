#include "cli/args.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/commands.h"

namespace tolvane {
namespace {

struct ParseCase {
  const char* name;
  std::vector<std::string> argv;
  std::vector<std::string> positional;
  std::map<std::string, std::string> flags;
};

TEST(ParseArgs, Table) {
  const std::vector<ParseCase> cases = {
      {"value as next argument", {"--version", "1.2"}, {}, {{"version", "1.2"}}},
      {"value after equals", {"--version=1.2"}, {}, {{"version", "1.2"}}},
      {"single dash", {"-version", "1.2"}, {}, {{"version", "1.2"}}},
      {"many dashes", {"----json"}, {}, {{"json", "true"}}},
      {"next argument taken even if a flag", {"--notes", "--draft"}, {}, {{"notes", "--draft"}}},
      {"next argument taken even if --", {"--notes", "--", "x"}, {"x"}, {{"notes", "--"}}},
      {"double dash ends flags", {"--", "--json", "x"}, {"--json", "x"}, {}},
      {"lone dash and empty are positional", {"-", ""}, {"-", ""}, {}},
      {"last flag gets empty value", {"--version"}, {}, {{"version", ""}}},
      {"equals on a bool flag",
       {"--json=false", "--draft="},
       {},
       {{"json", "false"}, {"draft", ""}}},
      {"bool flag leaves next positional", {"--beta", "x"}, {"x"}, {{"beta", "true"}}},
      {"unknown flag takes a value", {"--verbose", "1.0"}, {}, {{"verbose", "1.0"}}},
      {"last occurrence wins", {"--game", "a", "--game", "b"}, {}, {{"game", "b"}}},
      {"only first equals splits", {"--game=b=c"}, {}, {{"game", "b=c"}}},
      {"dashes alone: empty name takes a value", {"---", "v"}, {}, {{"", "v"}}},
      {"mixed order",
       {"a", "--platform", "web", "b", "--yes", "c"},
       {"a", "b", "c"},
       {{"platform", "web"}, {"yes", "true"}}},
  };
  for (const auto& c : cases) {
    const args a = parseArgs(c.argv, switchNames());
    EXPECT_EQ(a.positional, c.positional) << c.name;
    EXPECT_EQ(a.flags, c.flags) << c.name;
  }
}

TEST(ParseArgs, SwitchesAreTheTablesOwn) {
  // Every command's switches and the global ones, whatever the command.
  std::vector<std::string_view> names = switchNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string_view>{"beta", "draft", "dry-run", "from-manifest", "h",
                                                  "help", "json", "no-browser", "publish-game",
                                                  "skip-existing", "yes"}));
}

TEST(ParseArgs, WhereEachValueCameFrom) {
  const args a =
      parseArgs({"--beta", "--notes=--draft", "--game", "g", "--arch", "--", "x", "--version"},
                switchNames());
  EXPECT_EQ(a.valueFrom("beta"), ValueFrom::Switch);
  EXPECT_EQ(a.valueFrom("notes"), ValueFrom::Equals);
  EXPECT_EQ(a.get("notes"), "--draft");
  EXPECT_EQ(a.valueFrom("game"), ValueFrom::NextArgument);
  EXPECT_EQ(a.valueFrom("arch"), ValueFrom::NextArgument);
  EXPECT_EQ(a.get("arch"), "--");
  // "--" went as a value, so it ended nothing.
  EXPECT_EQ(a.positional, (std::vector<std::string>{"x"}));
  EXPECT_EQ(a.valueFrom("version"), ValueFrom::Nothing);
}

TEST(ParseArgs, HasAndGet) {
  const args a = parseArgs({"--json=false", "--version"}, switchNames());
  EXPECT_TRUE(a.has("version"));
  EXPECT_EQ(a.get("version"), "");
  EXPECT_TRUE(a.has("json"));
  EXPECT_FALSE(a.has("beta"));
  EXPECT_EQ(a.get("beta"), "");
}

TEST(SplitList, TrimsDropsEmptyKeepsRepeats) {
  using L = std::optional<std::vector<std::string>>;
  EXPECT_EQ(splitList(" a, ,b ,, c "), L({"a", "b", "c"}));
  EXPECT_EQ(splitList(" , "), std::nullopt);
  EXPECT_EQ(splitList(""), std::nullopt);
  EXPECT_EQ(splitList("a,a"), L({"a", "a"}));
  // Unicode white space (no-break space, ideographic space) is trimmed too.
  EXPECT_EQ(splitList("\u00a0x\u3000,y"), L({"x", "y"}));
}

}  // namespace
}  // namespace tolvane

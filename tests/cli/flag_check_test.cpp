#include "cli/flag_check.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

const std::vector<std::string_view> kPush = {"game",     "version",      "notes",   "notes-file",
                                             "platform", "arch",         "exec",    "beta",
                                             "draft",    "publish-game", "dry-run", "ignore"};

TEST(FlagCheck, UnknownFlagsLeaveKnownAndGlobalOnesAlone) {
  const args a = parseArgs(
      {"--draf", "build/web", "--version", "1", "--json", "--yes", "--api=x", "-h", "--stauts=x"});
  EXPECT_EQ(unknownFlags(a, kPush), (std::vector<std::string>{"draf", "stauts"}));
  EXPECT_TRUE(unknownFlags(parseArgs({"--game", "g", "x"}), kPush).empty());
}

TEST(FlagCheck, SuggestionsForSlipsOnly) {
  const struct {
    const char* typed;
    const char* suggested;
  } cases[] = {
      {"draf", "draft"},
      {"drfat", "draft"},
      {"verison", "version"},
      {"notesfile", "notes-file"},
      {"publish", "publish-game"},
      {"dryrun", "dry-run"},
      {"jsno", "json"},
      {"plattform", "platform"},
      {"tags", ""},
      {"verbose", ""},
      {"x", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(closestFlag(c.typed, kPush), c.suggested) << c.typed;
  EXPECT_EQ(didYouMean("draf", kPush), " (did you mean --draft?)");
  EXPECT_EQ(didYouMean("verbose", kPush), "");
}

}  // namespace
}  // namespace tolvane

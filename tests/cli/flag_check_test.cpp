/*
 * Checks the step between parsing and running: checkFlags holds the parsed flags against a
 * command's spec and gives back either a refusal, which stops the command, or warnings, which do
 * not. Which of the two an unknown flag gets depends on the command, and for some it is neither.
 * closestFlag and didYouMean supply the hint that ends such a message.
 */
#include "cli/flag_suggestion.h"

#include <gtest/gtest.h>

#include "app/commands.h"

namespace tolvane {
namespace {

const CommandSpec& push() { return findCommand("push")->spec; }

// Takes the same path as a real command line: parse with the switches of all commands, then check
// against one spec. The word may be an alias but must be known, since the result of findCommand is
// dereferenced at once.
FlagCheck check(const std::string& word, const std::vector<std::string>& argv) {
  return checkFlags(findCommand(word)->spec, parseArgs(argv, switchNames()));
}

TEST(FlagCheck, UnknownFlagsByTheCommandsRule) {
  // Refused by what changes something, with the first unknown flag named.
  const auto refused = check("push", {"--draf", "build/web", "--version", "1", "--json", "--yes",
                                      "--api=x", "-h", "--stauts=x"});
  // "--stauts=x" is unknown too, but a refusal names one flag only.
  EXPECT_EQ(refused.refusal.message(), "unknown flag --draf for push (did you mean --draft?)");
  EXPECT_TRUE(refused.warnings.empty());
  EXPECT_EQ(check("update", {"--stauts", "x"}).refusal.message(),
            "unknown flag --stauts for update (did you mean --status?)");
  // An alias is refused in its command's name.
  EXPECT_EQ(check("release", {"--verbose"}).refusal.message(), "unknown flag --verbose for push");
  // Warned of by what only asks; nothing said where nothing can change.
  const auto warned = check("games", {"--verbose=1", "--jsno"});
  EXPECT_FALSE(warned.refusal.failed());
  // Warnings come in order of flag name, not as typed: jsno stands before verbose although
  // --verbose=1 was given first.
  EXPECT_EQ(warned.warnings, (std::vector<std::string>{
                                 "warning: ignoring unknown flag --jsno (did you mean --json?)",
                                 "warning: ignoring unknown flag --verbose"}));
  EXPECT_TRUE(check("version", {"--verbose"}).warnings.empty());
  EXPECT_FALSE(check("push", {"--game", "g", "x"}).refusal.failed());
}

TEST(FlagCheck, SwitchValuesThatMeanOff) {
  for (const char* on : {"--draft", "--draft=", "--draft=true", "--draft=1", "--draft=yes",
                         "--draft=on", "--draft=TRUE"})
    EXPECT_FALSE(check("push", {on}).refusal.failed()) << on;
  // The refusal ends with what leaving the switch out does, so that part of the text differs from
  // switch to switch.
  EXPECT_EQ(check("push", {"--publish-game=no"}).refusal.message(),
            "--publish-game=no: push's switches take no value; leave --publish-game out to keep "
            "the page as it is");
  // "publish" is an alias, so the message speaks of push.
  EXPECT_EQ(check("publish", {"--draft=false"}).refusal.message(),
            "--draft=false: push's switches take no value; leave --draft out to publish the "
            "release");
  // The global switches keep their rule: given means on.
  EXPECT_FALSE(check("push", {"--json=false"}).refusal.failed());
  EXPECT_TRUE(check("push", {"--json=false"}).warnings.empty());
  // Elsewhere a warning.
  const auto update = check("update", {"--from-manifest=no"});
  EXPECT_FALSE(update.refusal.failed());
  EXPECT_EQ(update.warnings, (std::vector<std::string>{"warning: --from-manifest=no: switches take "
                                                       "no value, so --from-manifest counts as "
                                                       "given"}));
}

TEST(FlagCheck, SuggestionsForSlipsOnly) {
  // The spec decides as well as the spelling: "tags" is a real flag of other commands, but push
  // has none like it and gets no suggestion. "publish" is matched as the start of a longer name,
  // "dryrun" as a name short of its dash.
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
  for (const auto& c : cases) EXPECT_EQ(closestFlag(c.typed, push()), c.suggested) << c.typed;
  // The hint brings its own leading space and dashes, or is empty, so it can be joined to a
  // message as it is.
  EXPECT_EQ(didYouMean("draf", push()), " (did you mean --draft?)");
  EXPECT_EQ(didYouMean("verbose", push()), "");
}

}  // namespace
}  // namespace tolvane

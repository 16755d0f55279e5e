// The one table of commands: the usage text it makes, and what must hold
// for the parser, the checks and the completions to read it safely. The
// manual and the completion files are checked against it in tests/install.

#include "app/commands.h"

#include <gtest/gtest.h>

#include <set>

#include "app/usage.h"
#include "catalogue/platform_guess.h"
#include "catalogue/platform_names.h"

namespace tolvane {
namespace {

TEST(CommandTable, MakesTheUsageTextByteForByte) {
  EXPECT_EQ(usageText(),
            "tolvane: publish games to Tolvane Games\n"
            "\n"
            "Usage:\n"
            "  tolvane login [--token TOKEN]       Sign in (browser approval) or save a personal "
            "token\n"
            "  tolvane logout | whoami\n"
            "  tolvane init [--title T] [--slug S] [--tagline \u2026] [--tags a,b] [--engine E]\n"
            "  tolvane push [paths\u2026] --version V [--notes TEXT | --notes-file FILE]\n"
            "               [--platform P] [--arch A] [--exec E] [--game SLUG] [--beta] "
            "[--draft] [--publish-game]\n"
            "  tolvane games                        List your games\n"
            "  tolvane create \"Title\" [--slug S]\n"
            "  tolvane update [--game SLUG] [--title \u2026] [--tagline \u2026] "
            "[--description-file F] [--tags a,b] [--status published|unlisted|draft]\n"
            "  tolvane media FILE\u2026 --kind header|cover|screenshot [--game SLUG]\n"
            "  tolvane open [SLUG]\n"
            "  tolvane version\n"
            "\n"
            "Global flags: --json (machine-readable output), --api URL\n"
            "Environment:  TOLVANE_TOKEN, TOLVANE_API\n"
            "Docs: https://tolvane.games/docs/cli\n");
}

TEST(CommandTable, WordsAndFlagsAreUnambiguous) {
  std::set<std::string_view> words;
  for (const auto& command : commandTable()) {
    SCOPED_TRACE(command.spec.name());
    EXPECT_NE(command.run, nullptr);
    for (auto word : command.spec.words) {
      EXPECT_TRUE(words.insert(word).second) << word;
      EXPECT_EQ(findCommand(word), &command);
    }
    std::set<std::string_view> flags;
    for (const auto& flag : command.spec.flags) {
      EXPECT_TRUE(flags.insert(flag.name).second) << flag.name;
      for (const auto& global : globalFlags()) EXPECT_NE(flag.name, global.name);
      // The parser knows a switch and a list by the name alone, whatever
      // the command: a name has one kind in every command.
      for (const auto& other : commandTable()) {
        if (const FlagSpec* same = other.spec.flag(flag.name)) {
          EXPECT_EQ(same->kind, flag.kind) << flag.name;
        }
      }
      // A refused switch value says what leaving the switch out does.
      if (command.spec.strictSwitches && flag.kind == FlagKind::Switch) {
        EXPECT_FALSE(flag.whenLeftOut.empty()) << flag.name;
      }
    }
  }
  EXPECT_EQ(findCommand("Push"), nullptr);
  EXPECT_EQ(findCommand(""), nullptr);
}

TEST(CommandTable, OneListOfPlatformNames) {
  const FlagSpec* platform = findCommand("push")->spec.flag("platform");
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->values,
            std::vector<std::string_view>(kPlatformNames.begin(), kPlatformNames.end()));
  // Every name guessing gives is one of them, and each can be guessed.
  std::set<std::string> guessed;
  for (const char* name : {"g.gba", "g.apk", "web", "mac", "linux", "win", "x"}) {
    const std::string p = guessPlatform(name);
    if (p.empty()) continue;
    EXPECT_NE(std::find(kPlatformNames.begin(), kPlatformNames.end(), p), kPlatformNames.end());
    guessed.insert(p);
  }
  EXPECT_EQ(guessed.size(), kPlatformNames.size());
  EXPECT_EQ(joinedPlatformNames("|"), "windows|macos|linux|web|android|gba");
}

}  // namespace
}  // namespace tolvane

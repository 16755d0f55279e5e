#include "app/commands.h"

#include <algorithm>

#include "account/account.h"
#include "app/usage.h"
#include "catalogue/catalogue.h"
#include "catalogue/platform_names.h"
#include "publish/publish.h"

namespace tolvane {
namespace {

Error cmdHelp(Context& ctx) {
  ctx.out.writeOut(usageText());
  return {};
}

Error cmdVersion(Context& ctx) {
  json::Value v = json::Value::object();
  v["version"] = appVersion;
  ctx.out.result(versionLine(), v);
  return {};
}

constexpr FlagKind Switch = FlagKind::Switch;
constexpr FlagKind Value = FlagKind::Value;
constexpr FlagKind List = FlagKind::List;

std::vector<std::string_view> platformValues() {
  return {kPlatformNames.begin(), kPlatformNames.end()};
}

// Commands that change something refuse a flag they do not know, since a
// typo there would be ignored while the change went ahead; those that only
// ask the service warn; where no flag changes anything, nothing is said.
std::vector<Command> makeTable() {
  return {
      {{{"login"},
        {{"token", Value}, {"no-browser", Switch}},
        UnknownFlags::Warn,
        false,
        "  tolvane login [--token TOKEN]       Sign in (browser approval) or save a personal "
        "token\n"},
       cmdLogin},
      {{{"logout"}, {}, UnknownFlags::Warn, false, "  tolvane logout | whoami\n"}, cmdLogout},
      {{{"whoami"}, {}, UnknownFlags::Warn, false, ""}, cmdWhoami},
      {{{"init"},
        {{"title", Value},
         {"slug", Value},
         {"tagline", Value},
         {"tags", List},
         {"engine", Value},
         {"description-file", Value}},
        UnknownFlags::Refuse,
        false,
        "  tolvane init [--title T] [--slug S] [--tagline \u2026] [--tags a,b] [--engine E]\n"},
       cmdInit},
      {{{"push", "publish", "release"},
        {{"version", Value},
         {"notes", Value},
         {"notes-file", Value},
         {"platform", Value, platformValues()},
         {"arch", Value},
         {"exec", Value},
         {"game", Value},
         {"beta", Switch, {}, "to release on the stable channel"},
         {"draft", Switch, {}, "to publish the release"},
         {"publish-game", Switch, {}, "to keep the page as it is"},
         {"dry-run", Switch, {}, "to push for real"},
         {"skip-existing", Switch, {}, "to stop when the version is already out"},
         {"ignore", List}},
        UnknownFlags::Refuse,
        true,
        "  tolvane push [paths\u2026] --version V [--notes TEXT | --notes-file FILE]\n"
        "               [--platform P] [--arch A] [--exec E] [--game SLUG] [--beta] [--draft] "
        "[--publish-game]\n"},
       cmdPush},
      {{{"games", "ls"},
        {},
        UnknownFlags::Warn,
        false,
        "  tolvane games                        List your games\n"},
       cmdGames},
      {{{"create"},
        {{"slug", Value}},
        UnknownFlags::Refuse,
        false,
        "  tolvane create \"Title\" [--slug S]\n"},
       cmdCreate},
      {{{"update"},
        {{"game", Value},
         {"from-manifest", Switch},
         {"title", Value},
         {"tagline", Value},
         {"description-file", Value},
         {"tags", List},
         {"engine", Value},
         {"website", Value},
         {"accent", Value},
         {"controls", Value},
         {"github", Value},
         {"ai-tools", List},
         {"status", Value, {"published", "unlisted", "draft"}}},
        UnknownFlags::Refuse,
        false,
        "  tolvane update [--game SLUG] [--title \u2026] [--tagline \u2026] [--description-file F] "
        "[--tags a,b] [--status published|unlisted|draft]\n"},
       cmdUpdate},
      {{{"media"},
        {{"kind", Value, {"header", "cover", "screenshot"}}, {"game", Value}},
        UnknownFlags::Refuse,
        false,
        "  tolvane media FILE\u2026 --kind header|cover|screenshot [--game SLUG]\n"},
       cmdMedia},
      {{{"open"}, {}, UnknownFlags::Warn, false, "  tolvane open [SLUG]\n"}, cmdOpen},
      {{{"version", "-v", "--version"}, {}, UnknownFlags::Quiet, false, "  tolvane version\n"},
       cmdVersion},
      {{{"help"}, {}, UnknownFlags::Quiet, false, ""}, cmdHelp},
  };
}

}  // namespace

const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = makeTable();
  return table;
}

const Command* findCommand(std::string_view word) {
  for (const auto& command : commandTable()) {
    const auto& words = command.spec.words;
    if (std::find(words.begin(), words.end(), word) != words.end()) return &command;
  }
  return nullptr;
}

const std::vector<std::string_view>& switchNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    const auto add = [&all](const FlagSpec& flag) {
      if (flag.kind == FlagKind::Switch &&
          std::find(all.begin(), all.end(), flag.name) == all.end())
        all.push_back(flag.name);
    };
    for (const auto& flag : globalFlags()) add(flag);
    for (const auto& command : commandTable())
      for (const auto& flag : command.spec.flags) add(flag);
    return all;
  }();
  return names;
}

}  // namespace tolvane

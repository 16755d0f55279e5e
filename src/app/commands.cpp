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

// The kinds of flag, each with what every flag of its kind needs.
FlagSpec text(std::string_view name, std::string_view argument, std::string_view help,
              ValueHint hint = ValueHint::Text) {
  return {.name = name, .help = help, .argument = argument, .hint = hint};
}
FlagSpec choice(std::string_view name, std::vector<std::string_view> values,
                std::string_view help) {
  return {.name = name, .values = std::move(values), .help = help};
}
FlagSpec list(std::string_view name, std::string_view argument, std::string_view help) {
  return {.name = name, .kind = FlagKind::List, .help = help, .argument = argument};
}
FlagSpec onOff(std::string_view name, std::string_view help, std::string_view whenLeftOut = {}) {
  return {.name = name, .kind = FlagKind::Switch, .whenLeftOut = whenLeftOut, .help = help};
}

std::vector<std::string_view> platformValues() {
  return {kPlatformNames.begin(), kPlatformNames.end()};
}

// Commands that change something refuse a flag they do not know, since a
// typo there would be ignored while the change went ahead; those that only
// ask the service warn; where no flag changes anything, nothing is said.
std::vector<Command> makeTable() {
  const FlagSpec game = text("game", "SLUG", "game slug");
  const FlagSpec title = text("title", "T", "title");
  const FlagSpec tagline = text("tagline", "TEXT", "one line under the title");
  const FlagSpec tags = list("tags", "a,b", "tags, comma-separated");
  const FlagSpec engine = text("engine", "E", "engine");
  const FlagSpec description =
      text("description-file", "FILE", "Markdown description", ValueHint::File);
  FlagSpec version = text("version", "V", "release version");
  version.required = true;
  return {
      {{{"login"},
        {text("token", "TOKEN", "personal token, - reads standard input"),
         onOff("no-browser", "do not open the browser")},
        UnknownFlags::Warn,
        false,
        "  tolvane login [--token TOKEN]       Sign in (browser approval) or save a personal "
        "token\n",
        "sign in (browser approval) or save a personal token"},
       cmdLogin},
      {{{"logout"}, {}, UnknownFlags::Warn, false, "  tolvane logout | whoami\n", "sign out"},
       cmdLogout},
      {{{"whoami"}, {}, UnknownFlags::Warn, false, "", "show who is signed in"}, cmdWhoami},
      {{{"init"},
        {title, text("slug", "S", "identifier in addresses"), tagline, tags, engine, description},
        UnknownFlags::Refuse,
        false,
        "  tolvane init [--title T] [--slug S] [--tagline \u2026] [--tags a,b] [--engine E]\n",
        "set the project up and write tolvane.json"},
       cmdInit},
      {{{"push", "publish", "release"},
        {version, text("notes", "TEXT", "release notes"),
         text("notes-file", "FILE", "release notes from a file", ValueHint::File),
         choice("platform", platformValues(), "platform of every path"),
         text("arch", "A", "architecture of every path"),
         text("exec", "E", "executable inside every path"), game,
         onOff("beta", "beta channel", "to release on the stable channel"),
         onOff("draft", "save as a draft", "to publish the release"),
         onOff("publish-game", "publish the game page too", "to keep the page as it is"),
         onOff("dry-run", "show the plan, change nothing", "to push for real"),
         onOff("skip-existing", "end quietly when the version is already out",
               "to stop when the version is already out"),
         list("ignore", "patterns", "patterns left out of packed folders")},
        UnknownFlags::Refuse,
        true,
        "  tolvane push [paths\u2026] --version V [--notes TEXT | --notes-file FILE]\n"
        "               [--platform P] [--arch A] [--exec E] [--game SLUG] [--beta] [--draft] "
        "[--publish-game]\n",
        "upload builds and make a release",
        {.name = "path", .many = true, .files = true}},
       cmdPush},
      {{{"games", "ls"},
        {},
        UnknownFlags::Warn,
        false,
        "  tolvane games                        List your games\n",
        "list your games"},
       cmdGames},
      {{{"create"},
        {text("slug", "S", "identifier in addresses")},
        UnknownFlags::Refuse,
        false,
        "  tolvane create \"Title\" [--slug S]\n",
        "create a game",
        {.name = "title", .required = true}},
       cmdCreate},
      {{{"update"},
        {game, onOff("from-manifest", "send the manifest's page details"), title, tagline,
         description, tags, engine, text("website", "URL", "web site", ValueHint::Url),
         text("accent", "COLOUR", "accent colour, #rgb or #rrggbb"),
         text("controls", "TEXT", "how the game is played"),
         text("github", "OWNER/NAME", "source repository, owner/name"),
         list("ai-tools", "a,b", "AI tools, comma-separated"),
         choice("status", {"published", "unlisted", "draft"}, "who can see the page")},
        UnknownFlags::Refuse,
        false,
        "  tolvane update [--game SLUG] [--title \u2026] [--tagline \u2026] [--description-file F] "
        "[--tags a,b] [--status published|unlisted|draft]\n",
        "change the game page"},
       cmdUpdate},
      {{{"media"},
        {choice("kind", {"header", "cover", "screenshot"}, "kind of image"), game},
        UnknownFlags::Refuse,
        false,
        "  tolvane media FILE\u2026 --kind header|cover|screenshot [--game SLUG]\n",
        "upload images to the game page",
        {.name = "file", .required = true, .many = true, .files = true}},
       cmdMedia},
      {{{"open"},
        {},
        UnknownFlags::Warn,
        false,
        "  tolvane open [SLUG]\n",
        "print the address of a game page",
        {.name = "slug"}},
       cmdOpen},
      {{{"version", "-v", "--version"},
        {},
        UnknownFlags::Quiet,
        false,
        "  tolvane version\n",
        "print the version"},
       cmdVersion},
      {{{"help"}, {}, UnknownFlags::Quiet, false, "", "print the usage text"}, cmdHelp},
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

namespace {

// The names of every flag of one kind, global ones included.
std::vector<std::string_view> namesOfKind(FlagKind kind) {
  std::vector<std::string_view> all;
  const auto add = [&](const FlagSpec& flag) {
    if (flag.kind == kind && std::find(all.begin(), all.end(), flag.name) == all.end())
      all.push_back(flag.name);
  };
  for (const auto& flag : globalFlags()) add(flag);
  for (const auto& command : commandTable())
    for (const auto& flag : command.spec.flags) add(flag);
  return all;
}

}  // namespace

const std::vector<std::string_view>& switchNames() {
  static const std::vector<std::string_view> names = namesOfKind(FlagKind::Switch);
  return names;
}

const std::vector<std::string_view>& listNames() {
  static const std::vector<std::string_view> names = namesOfKind(FlagKind::List);
  return names;
}

}  // namespace tolvane

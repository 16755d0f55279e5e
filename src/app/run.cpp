#include "app/run.h"

#include <map>

#include "account/account.h"
#include "app/usage.h"
#include "base/quote.h"
#include "catalogue/catalogue.h"
#include "cli/args.h"
#include "cli/flag_check.h"
#include "publish/publish.h"
#include "publish/push_plan.h"
#include "service/client.h"
#include "service/config.h"

namespace tolvane {
namespace {

using Command = Error (*)(Context&);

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

// A command, the flags it reads, and whether it warns of any other flag.
// Commands that change something or ask the service say so, since a typo
// there is ignored silently otherwise; push refuses unknown flags itself.
struct CommandEntry {
  Command run;
  std::vector<std::string_view> flags;
  bool warnsOfUnknownFlags = false;
  // This command's own switches that take no value.
  std::vector<std::string> valueless = {};
};

const std::map<std::string, CommandEntry>& dispatchTable() {
  static const std::vector<std::string_view> none;
  static const std::vector<std::string_view> update = {
      "game",   "from-manifest", "title",  "tagline", "engine",   "website",         "status",
      "accent", "controls",      "github", "tags",    "ai-tools", "description-file"};
  static const std::vector<std::string_view> init = {"title", "slug",   "tagline",
                                                     "tags",  "engine", "description-file"};
  static const std::map<std::string, CommandEntry> table = {
      {"login", {cmdLogin, {"token", "no-browser"}, true}},
      {"logout", {cmdLogout, none, true}},
      {"whoami", {cmdWhoami, none, true}},
      {"init", {cmdInit, init, true}},
      {"create", {cmdCreate, {"slug"}, true}},
      {"games", {cmdGames, none, true}},
      {"ls", {cmdGames, none, true}},
      {"open", {cmdOpen, none}},
      {"update", {cmdUpdate, update, true}},
      {"media", {cmdMedia, {"kind", "game"}, true}},
      {"push", {cmdPush, kPushFlags, false, {"dry-run"}}},
      {"publish", {cmdPush, kPushFlags, false, {"dry-run"}}},
      {"release", {cmdPush, kPushFlags, false, {"dry-run"}}},
      {"help", {cmdHelp, none}},
      {"version", {cmdVersion, none}},
      {"-v", {cmdVersion, none}},
      {"--version", {cmdVersion, none}},
  };
  return table;
}

void warnOfUnknownFlags(const CommandEntry& command, const args& a, const Output& out) {
  if (!command.warnsOfUnknownFlags) return;
  for (const std::string& flag : unknownFlags(a, command.flags))
    out.notice("warning: ignoring unknown flag --" + flag + didYouMean(flag, command.flags));
}

}  // namespace

int runCommandLine(const std::vector<std::string>& words, World& world) {
  if (words.empty()) {
    world.out.write(usageText());
    return 0;
  }
  const std::string& word = words[0];
  const auto& table = dispatchTable();
  const auto it = table.find(word);
  const args a = parseArgs(std::vector<std::string>(words.begin() + 1, words.end()),
                           it == table.end() ? std::vector<std::string>{} : it->second.valueless);
  Output out(a.has("json"), world.out, world.err);

  config settings = loadConfigFrom(world.configPath, world.env);
  if (const std::string api = a.get("api"); !api.empty()) settings.API = trimTrailingSlashes(api);
  client c(settings.Token, settings.API, settings.User, world.limits.api, world.env);

  if (a.has("help") || a.has("h")) {
    world.out.write(usageText());
    return 0;
  }
  if (it == table.end()) {
    world.err.write("unknown command " + quote(word) + "\n\n");
    world.out.write(usageText());
    return 2;
  }
  warnOfUnknownFlags(it->second, a, out);
  Context ctx{a, c, out, world.clock, world.configPath, world.system, world.env, world.limits};
  // Commands hand their error back, so whatever they held (a temporary
  // folder, an open file) is released before it is reported.
  if (Error e = it->second.run(ctx); e.failed()) {
    out.error(e);
    return 1;
  }
  return 0;
}

}  // namespace tolvane

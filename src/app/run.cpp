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

// The usage text as a result: a failure to write it fails the run.
int printUsage(World& world) {
  if (Error e = world.out.write(usageText()); e.failed()) {
    (void)world.err.write("error: the usage text could not be written: " + e.message() + "\n");
    return 1;
  }
  return 0;
}

void warnOfUnknownFlags(const CommandEntry& command, const args& a, const Output& out) {
  if (!command.warnsOfUnknownFlags) return;
  for (const std::string& flag : unknownFlags(a, command.flags))
    out.notice("warning: ignoring unknown flag --" + flag + didYouMean(flag, command.flags));
}

}  // namespace

int runCommandLine(const std::vector<std::string>& words, World& world) {
  if (words.empty()) return printUsage(world);
  const std::string& word = words[0];
  const auto& table = dispatchTable();
  const auto it = table.find(word);
  const args a = parseArgs(std::vector<std::string>(words.begin() + 1, words.end()),
                           it == table.end() ? std::vector<std::string>{} : it->second.valueless);
  Output out(a.has("json"), world.out, world.err);

  config settings = loadConfigFrom(world.configPath, world.env);
  if (const std::string api = a.get("api"); !api.empty()) settings.API = trimTrailingSlashes(api);
  client c(settings.Token, settings.API, settings.User, 60);

  if (a.has("help") || a.has("h")) return printUsage(world);
  if (it == table.end()) {
    (void)world.err.write("unknown command " + quote(word) + "\n\n");
    (void)world.out.write(usageText());
    return 2;
  }
  warnOfUnknownFlags(it->second, a, out);
  Context ctx{a, c, out, world.clock, world.configPath, world.system};
  // Commands hand their error back, so whatever they held (a temporary
  // folder, an open file) is released before it is reported.
  if (Error e = it->second.run(ctx); e.failed()) {
    out.error(e);
    return 1;
  }
  // A result that never reached its reader is no success (`> /dev/full`).
  if (out.outFailure().failed()) {
    out.error(Error::wrap("the result could not be written: ", out.outFailure()));
    return 1;
  }
  return 0;
}

}  // namespace tolvane

#include "app/run.h"

#include <map>

#include "account/account.h"
#include "app/usage.h"
#include "base/quote.h"
#include "catalogue/catalogue.h"
#include "cli/args.h"
#include "publish/publish.h"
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

const std::map<std::string, Command>& dispatchTable() {
  static const std::map<std::string, Command> table = {
      {"login", cmdLogin},  {"logout", cmdLogout},     {"whoami", cmdWhoami},
      {"init", cmdInit},    {"create", cmdCreate},     {"games", cmdGames},
      {"ls", cmdGames},     {"open", cmdOpen},         {"update", cmdUpdate},
      {"media", cmdMedia},  {"push", cmdPush},         {"publish", cmdPush},
      {"release", cmdPush}, {"help", cmdHelp},         {"version", cmdVersion},
      {"-v", cmdVersion},   {"--version", cmdVersion},
  };
  return table;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& words, World& world) {
  if (words.empty()) {
    world.out.write(usageText());
    return 0;
  }
  const std::string& word = words[0];
  const args a = parseArgs(std::vector<std::string>(words.begin() + 1, words.end()));
  Output out(a.has("json"), world.out, world.err);

  config settings = loadConfigFrom(world.configPath, world.env);
  if (const std::string api = a.get("api"); !api.empty()) settings.API = trimTrailingSlashes(api);
  client c(settings.Token, settings.API, settings.User, 60);

  if (a.has("help") || a.has("h")) {
    world.out.write(usageText());
    return 0;
  }
  const auto& table = dispatchTable();
  const auto it = table.find(word);
  if (it == table.end()) {
    world.err.write("unknown command " + quote(word) + "\n\n");
    world.out.write(usageText());
    return 2;
  }
  Context ctx{a, c, out, world.clock, world.configPath, world.system};
  // Commands hand their error back, so whatever they held (a temporary
  // folder, an open file) is released before it is reported.
  if (Error e = it->second(ctx); e.failed()) {
    out.error(e);
    return 1;
  }
  return 0;
}

}  // namespace tolvane

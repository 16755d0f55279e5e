// The entry point: takes the command word, parses what follows, sets the
// output mode, loads the settings, builds the run's client and dispatches.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "account/account.h"
#include "base/quote.h"
#include "catalogue/catalogue.h"
#include "cli/args.h"
#include "cli/output.h"
#include "cli/usage.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "publish/publish.h"
#include "service/client.h"
#include "service/config.h"

using namespace tolvane;

namespace {

using Command = std::function<Error(client&, const args&)>;

const std::map<std::string, Command>& dispatchTable() {
  static const std::map<std::string, Command> table = [] {
    std::map<std::string, Command> t;
    t["login"] = cmdLogin;
    t["logout"] = [](client& c, const args&) { return cmdLogout(c); };
    t["whoami"] = [](client& c, const args&) { return cmdWhoami(c); };
    t["init"] = cmdInit;
    t["create"] = cmdCreate;
    t["games"] = t["ls"] = [](client& c, const args&) { return cmdGames(c); };
    t["open"] = [](client& c, const args& a) { return cmdOpen(c, a); };
    t["update"] = cmdUpdate;
    t["media"] = cmdMedia;
    t["push"] = t["publish"] = t["release"] = cmdPush;
    t["help"] = [](client&, const args&) {
      usage();
      return Error();
    };
    t["version"] = t["-v"] = t["--version"] = [](client&, const args&) {
      json::Value v = json::Value::object();
      v["version"] = appVersion;
      out(versionLine(), v);
      return Error();
    };
    return t;
  }();
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  platform::initStandardStreams();
  platform::installInterruptCleanup();
  const std::vector<std::string> argv8 = platform::arguments(argc, argv);
  if (argv8.size() < 2) {
    usage();
    return 0;
  }
  const std::string word = argv8[1];
  const args a = parseArgs(std::vector<std::string>(argv8.begin() + 2, argv8.end()));
  jsonOutput = a.has("json");

  config settings = loadConfig();
  if (const std::string api = a.get("api"); !api.empty()) settings.API = trimTrailingSlashes(api);
  client c(settings.Token, settings.API, settings.User, 60);

  if (a.has("help") || a.has("h")) {
    usage();
    return 0;
  }
  const auto& table = dispatchTable();
  const auto it = table.find(word);
  if (it == table.end()) {
    writeStderr("unknown command " + quote(word) + "\n\n");
    usage();
    return 2;
  }
  // Commands hand their error back, so whatever they hold (a temporary
  // folder, an open file) is released before the process ends.
  if (Error e = it->second(c, a)) fail(e);
  return 0;
}

#include "app/run.h"

#include "app/commands.h"
#include "app/usage.h"
#include "base/quote.h"
#include "cli/args.h"
#include "http/url.h"
#include "publish/own_files.h"
#include "service/client.h"
#include "service/config.h"

namespace tolvane {
namespace {

// The usage text as a result: a failure to write it fails the run.
int printUsage(World& world) {
  if (Error e = world.out.write(usageText()); e.failed()) {
    (void)world.err.write("error: the usage text could not be written: " + e.message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& words, World& world) {
  if (words.empty()) return printUsage(world);
  const std::string& word = words[0];
  const Command* command = findCommand(word);
  const args a = parseArgs(std::vector<std::string>(words.begin() + 1, words.end()), switchNames(),
                           listNames());
  Output out(a.has("json"), world.out, world.err);

  config settings = loadConfigFrom(world.configPath, world.env);
  if (const std::string api = a.get("api"); !api.empty()) settings.API = trimTrailingSlashes(api);
  client c(settings.Token, settings.API, settings.User, world.limits.api, world.env);

  if (a.has("help") || a.has("h")) return printUsage(world);
  if (!command) {
    (void)world.err.write("unknown command " + quote(word) + "\n\n");
    (void)world.out.write(usageText());
    return 2;
  }
  // Flags are settled before the command looks at anything: a refused flag
  // sends nothing and writes nothing.
  FlagCheck flags = checkFlags(command->spec, a);
  for (const std::string& warning : flags.warnings) out.notice(warning);
  if (flags.refusal.failed()) {
    out.error(flags.refusal);
    return 1;
  }
  // No build carries the stored sign-in out, whatever folder it packs.
  const ProgramFiles own(world.configPath);
  // A NO_PROXY entry that matches nothing is said once per run, not by each
  // client that reads the list.
  for (const std::string& warning : http::noProxyWarnings(world.env)) out.notice(warning);
  Context ctx{
      a,         c,           out, world.clock, world.configPath, world.system, command->spec,
      world.env, world.limits};
  // Commands hand their error back, so whatever they held (a temporary
  // folder, an open file) is released before it is reported.
  if (Error e = command->run(ctx); e.failed()) {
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

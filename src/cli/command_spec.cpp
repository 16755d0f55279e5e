#include "cli/command_spec.h"

#include <algorithm>

#include "base/utf8.h"
#include "cli/flag_suggestion.h"

namespace tolvane {
namespace {

// What a switch's "=value" may say and still mean "on"; anything else
// ("false", "no", "0", "$PUBLISH" left empty by a typo elsewhere) is
// someone asking for "off", which a switch cannot express.
bool meansOn(std::string_view given) {
  const std::string value = utf8::asciiLower(given);
  return value.empty() || value == "true" || value == "1" || value == "yes" || value == "on";
}

// A value flag must get a value of its own. Taken from the next argument,
// a flag (`--version --dry-run`, `--title --tagline X`) would turn a check
// into a release, or rename a game to "--tagline"; a flag with nothing
// behind it (`--notes` last, or before "--") would send an empty value. A
// value behind "=" is the user's own word and taken as it is.
Error checkValue(const CommandSpec& command, const FlagUse& use) {
  const FlagSpec* spec = findFlag(command, use.name);
  if (!spec || spec->kind == FlagKind::Switch) return {};
  const std::string& name = use.name;
  if (use.from == ValueFrom::Nothing)
    return Error::make("--" + name + " needs a value, but nothing follows it; give --" + name +
                       " its value, or leave it out");
  if (use.from != ValueFrom::NextArgument) return {};
  if (use.value == "--")
    return Error::make("--" + name + " needs a value, but the next argument is --; give --" + name +
                       " its value first");
  const size_t dashes = use.value.find_first_not_of('-');
  if (dashes == 0 || dashes == std::string::npos) return {};
  const std::string flag = use.value.substr(dashes, use.value.find('=') - dashes);
  if (findFlag(command, flag))
    return Error::make("--" + name + " needs a value, but the next argument is the flag " +
                       use.value + "; give --" + name + " its value first");
  return {};
}

}  // namespace

const FlagSpec* CommandSpec::flag(std::string_view name) const {
  for (const auto& f : flags)
    if (f.name == name) return &f;
  return nullptr;
}

const std::vector<FlagSpec>& globalFlags() {
  // "yes" is read by no command, but scripts pass it, and it takes no value.
  static const std::vector<FlagSpec> flags = {
      {.name = "json", .kind = FlagKind::Switch, .help = "machine-readable output"},
      {.name = "api", .help = "service API base", .argument = "URL", .hint = ValueHint::Url},
      {.name = "help", .kind = FlagKind::Switch, .help = "print the usage text"},
      {.name = "h", .kind = FlagKind::Switch, .hidden = true},
      {.name = "yes", .kind = FlagKind::Switch, .hidden = true},
  };
  return flags;
}

const FlagSpec* findFlag(const CommandSpec& command, std::string_view name) {
  if (const FlagSpec* own = command.flag(name)) return own;
  for (const auto& f : globalFlags())
    if (f.name == name) return &f;
  return nullptr;
}

FlagCheck checkFlags(const CommandSpec& command, const args& a) {
  FlagCheck check;
  const std::string cmd(command.name());
  for (const auto& [name, value] : a.flags) {
    const FlagSpec* spec = findFlag(command, name);
    if (!spec) {
      const std::string hint = didYouMean(name, command);
      if (command.unknown == UnknownFlags::Refuse && !check.refusal.failed())
        check.refusal = Error::make("unknown flag --" + name + " for " + cmd + hint);
      if (command.unknown == UnknownFlags::Warn)
        check.warnings.push_back("warning: ignoring unknown flag --" + name + hint);
      continue;
    }
    // The global switches keep their plain rule: present means on.
    if (spec->kind != FlagKind::Switch || !command.flag(name) ||
        a.valueFrom(name) != ValueFrom::Equals || meansOn(value))
      continue;
    const std::string given = "--" + name + "=" + value;
    if (command.strictSwitches) {
      if (!check.refusal.failed())
        check.refusal = Error::make(given + ": " + cmd + "'s switches take no value; leave --" +
                                    name + " out " + std::string(spec->whenLeftOut));
    } else {
      check.warnings.push_back("warning: " + given + ": switches take no value, so --" + name +
                               " counts as given");
    }
  }
  // Commands that change something refuse a value flag that swallowed a
  // flag or got nothing; the others (`login --token` last starts browser
  // approval) take the value as it came.
  if (command.unknown == UnknownFlags::Refuse && !check.refusal.failed())
    for (const FlagUse& use : a.given)
      if (Error e = checkValue(command, use); e.failed()) {
        check.refusal = e;
        break;
      }
  return check;
}

}  // namespace tolvane

#include "cli/command_spec.h"

#include <algorithm>

#include "base/utf8.h"
#include "cli/flag_check.h"

namespace tolvane {
namespace {

// What a switch's "=value" may say and still mean "on"; anything else
// ("false", "no", "0", "$PUBLISH" left empty by a typo elsewhere) is
// someone asking for "off", which a switch cannot express.
bool meansOn(std::string_view given) {
  const std::string value = utf8::asciiLower(given);
  return value.empty() || value == "true" || value == "1" || value == "yes" || value == "on";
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
      {"json", FlagKind::Switch}, {"api", FlagKind::Value},  {"help", FlagKind::Switch},
      {"h", FlagKind::Switch},    {"yes", FlagKind::Switch},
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
  return check;
}

}  // namespace tolvane

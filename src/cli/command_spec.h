#pragma once

// What a command takes on its command line, declared once: its words, its
// flags with their kind and allowed values, and its line of the usage text.
// The parser's switches, the unknown-flag check and its suggestions, and
// the checks of the manual and the shell completions all read these.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/args.h"

namespace tolvane {

enum class FlagKind {
  Switch,  // takes no value; present or not
  Value,   // takes one value, behind "=" or as the next argument
  List,    // a value of comma-separated items
};

// What completion offers for a flag's value, beyond a closed set.
enum class ValueHint {
  Text,  // the user's own words: nothing
  File,  // a path
  Url,   // an address
};

struct FlagSpec {
  std::string_view name;  // without dashes
  FlagKind kind = FlagKind::Value;
  // The values the flag accepts, where the set is closed; what completion
  // offers. Empty: any text.
  std::vector<std::string_view> values = {};
  // A switch: what leaving it out means, for the refusal of "--draft=false".
  std::string_view whenLeftOut = {};
  // What the flag does, in a few words, for the completions.
  std::string_view help = {};
  // The value's name in the manual's synopsis ("SLUG"), unless values are
  // listed.
  std::string_view argument = {};
  ValueHint hint = ValueHint::Text;
  // Shown without brackets in the synopsis: the command needs it.
  bool required = false;
  // Accepted, but neither offered nor listed ("-h" beside "--help").
  bool hidden = false;
};

// What a command takes besides its flags.
struct Operands {
  std::string_view name;  // empty: nothing
  bool required = false;
  bool many = false;
  bool files = false;  // completed as paths
};

// What a command does with a flag it does not declare.
enum class UnknownFlags {
  // An error before anything is sent or written; so is a value flag that
  // took a flag (or "--") as its value, or was given nothing.
  Refuse,
  Warn,   // a warning on standard error, then the command runs
  Quiet,  // nothing: no flag changes what the command does
};

struct CommandSpec {
  // The first word is the command's name, the others its aliases.
  std::vector<std::string_view> words;
  std::vector<FlagSpec> flags;
  UnknownFlags unknown = UnknownFlags::Quiet;
  // A switch given a value that does not mean "on" ("--draft=false") is
  // refused when true, else warned of.
  bool strictSwitches = false;
  // The command's lines of the usage text, each ending in a line end;
  // empty when another command's line names it too ("logout | whoami").
  std::string_view usage;
  // What the command does, in a few words, for the completions.
  std::string_view summary = {};
  Operands operands = {};

  std::string_view name() const { return words.front(); }
  // The declared flag, or null.
  const FlagSpec* flag(std::string_view name) const;
};

// The flags every command takes: --json, --api, --help, -h and --yes.
const std::vector<FlagSpec>& globalFlags();
// The command's own flag or a global one, or null.
const FlagSpec* findFlag(const CommandSpec& command, std::string_view name);

// What to tell the user about the flags given to `command`: errors refuse
// the run, warnings are notices. Covers flags the command does not know,
// switches given a value that does not mean "on", and value flags without a
// value of their own.
struct FlagCheck {
  Error refusal;
  std::vector<std::string> warnings;
};
FlagCheck checkFlags(const CommandSpec& command, const args& a);

}  // namespace tolvane

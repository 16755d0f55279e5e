#include "app/command_docs.h"

#include <algorithm>

namespace tolvane {
namespace {

// The words a user types for the command; "-v" and "--version" are spellings
// of `version` that no completion offers.
std::vector<std::string_view> typedWords(const CommandSpec& command) {
  std::vector<std::string_view> words;
  for (auto word : command.words)
    if (!word.starts_with("-")) words.push_back(word);
  return words;
}

std::string join(const std::vector<std::string_view>& items, std::string_view between,
                 std::string_view before = {}) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += between;
    out += before;
    out += items[i];
  }
  return out;
}

std::vector<const FlagSpec*> offeredGlobals() {
  std::vector<const FlagSpec*> flags;
  for (const auto& flag : globalFlags())
    if (!flag.hidden) flags.push_back(&flag);
  return flags;
}

// The command's own flags, then the global ones it is offered with.
std::vector<const FlagSpec*> offeredFlags(const CommandSpec& command) {
  std::vector<const FlagSpec*> flags;
  for (const auto& flag : command.flags)
    if (!flag.hidden) flags.push_back(&flag);
  for (const FlagSpec* flag : offeredGlobals()) flags.push_back(flag);
  return flags;
}

std::vector<std::string_view> allWords(const std::vector<Command>& table) {
  std::vector<std::string_view> words;
  for (const auto& command : table)
    for (auto word : typedWords(command.spec)) words.push_back(word);
  return words;
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string capitalised(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

// Text inside single quotes, for shells that end a quote to write one.
std::string singleQuoted(std::string_view text) {
  return "'" + replaceAll(std::string(text), "'", "'\\''") + "'";
}

}  // namespace

std::string bashCompletion(const std::vector<Command>& table) {
  std::string out =
      "# bash completion for tolvane, made from its command table: command words,\n"
      "# each command's flags, the values a flag allows, and file paths where a\n"
      "# path goes.\n"
      "\n"
      "_tolvane() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\"\"\n"
      "  local i=$((COMP_CWORD - 1))\n"
      "  # \"--flag=value\" reaches us as \"--flag\" \"=\" \"value\".\n"
      "  if [[ $cur == = ]]; then\n"
      "    cur=\"\"\n"
      "    prev=${COMP_WORDS[i]}\n"
      "  elif ((i >= 1)); then\n"
      "    prev=${COMP_WORDS[i]}\n"
      "    [[ $prev == = ]] && ((i >= 2)) && prev=${COMP_WORDS[i - 1]}\n"
      "  fi\n"
      "\n"
      "  if ((COMP_CWORD == 1)); then\n"
      "    COMPREPLY=($(compgen -W \"" +
      join(allWords(table), " ") +
      "\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "\n"
      "  # What the word before takes: listed values, a file, or text of the\n"
      "  # user's own.\n"
      "  local flags=\"\" takes=\"\" values=\"\" paths=false\n";
  const auto takesCases = [](const std::vector<const FlagSpec*>& flags, std::string_view indent) {
    std::string cases;
    std::vector<std::string_view> free;
    for (const FlagSpec* flag : flags) {
      if (flag->kind == FlagKind::Switch) continue;
      const std::string name = "--" + std::string(flag->name);
      if (!flag->values.empty())
        cases += std::string(indent) + "  " + name + ") takes=values values=\"" +
                 join(flag->values, " ") + "\" ;;\n";
      else if (flag->hint == ValueHint::File)
        cases += std::string(indent) + "  " + name + ") takes=file ;;\n";
      else
        free.push_back(flag->name);
    }
    if (!free.empty())
      cases += std::string(indent) + "  " + join(free, " | ", "--") + ") takes=text ;;\n";
    if (cases.empty()) return std::string();
    return std::string(indent) + "case $prev in\n" + cases + std::string(indent) + "esac\n";
  };
  out += takesCases(offeredGlobals(), "  ");
  out += "  case ${COMP_WORDS[1]} in\n";
  for (const auto& command : table) {
    const CommandSpec& spec = command.spec;
    std::vector<const FlagSpec*> own;
    for (const auto& flag : spec.flags)
      if (!flag.hidden) own.push_back(&flag);
    if (own.empty() && !spec.operands.files) continue;
    std::vector<std::string_view> names;
    for (const FlagSpec* flag : own) names.push_back(flag->name);
    out += "    " + join(typedWords(spec), " | ") + ")\n";
    if (!names.empty()) out += "      flags=\"" + join(names, " ", "--") + "\"\n";
    if (spec.operands.files) out += "      paths=true\n";
    out += takesCases(own, "      ");
    out += "      ;;\n";
  }
  std::vector<std::string_view> globals;
  for (const FlagSpec* flag : offeredGlobals()) globals.push_back(flag->name);
  out +=
      "  esac\n"
      "  case $takes in\n"
      "    values)\n"
      "      COMPREPLY=($(compgen -W \"$values\" -- \"$cur\"))\n"
      "      return\n"
      "      ;;\n"
      "    file)\n"
      "      compopt -o filenames 2>/dev/null\n"
      "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "      return\n"
      "      ;;\n"
      "    text)\n"
      "      COMPREPLY=()\n"
      "      return\n"
      "      ;;\n"
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$flags " +
      join(globals, " ", "--") +
      "\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  if $paths; then\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=()\n"
      "  fi\n"
      "}\n"
      "\n"
      "complete -F _tolvane tolvane\n";
  return out;
}

namespace {

// zsh's _arguments reads brackets and colons in a description.
std::string zshText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string zshFlag(const FlagSpec& flag) {
  std::string spec = "--" + std::string(flag.name) + "[" + zshText(flag.help) + "]";
  if (flag.kind != FlagKind::Switch) {
    spec += ":" + zshText(flag.name) + ":";
    if (!flag.values.empty())
      spec += "(" + join(flag.values, " ") + ")";
    else if (flag.hint == ValueHint::File)
      spec += "_files";
    else if (flag.hint == ValueHint::Url)
      spec += "_urls";
  }
  return singleQuoted(spec);
}

}  // namespace

std::string zshCompletion(const std::vector<Command>& table) {
  std::string out =
      "#compdef tolvane\n"
      "# zsh completion for tolvane, made from its command table: command words,\n"
      "# each command's flags, the values a flag allows, and file paths where a\n"
      "# path goes.\n"
      "\n"
      "_tolvane() {\n"
      "  local -a commands global\n"
      "  commands=(\n";
  for (const auto& command : table)
    for (auto word : typedWords(command.spec))
      out += "    " + singleQuoted(std::string(word) + ":" + zshText(command.spec.summary)) + "\n";
  out += "  )\n  global=(\n";
  for (const FlagSpec* flag : offeredGlobals()) out += "    " + zshFlag(*flag) + "\n";
  out +=
      "  )\n"
      "\n"
      "  if (( CURRENT == 2 )); then\n"
      "    _describe -t commands 'tolvane command' commands\n"
      "    return\n"
      "  fi\n"
      "\n"
      "  local cmd=$words[2]\n"
      "  shift words\n"
      "  (( CURRENT-- ))\n"
      "  case $cmd in\n";
  for (const auto& command : table) {
    const CommandSpec& spec = command.spec;
    std::string line = "      _arguments $global";
    for (const auto& flag : spec.flags)
      if (!flag.hidden) line += " \\\n        " + zshFlag(flag);
    const Operands& operands = spec.operands;
    if (!operands.name.empty()) {
      const std::string action = operands.files ? "_files" : "";
      const std::string prefix = operands.many ? "*:" : operands.required ? ":" : "::";
      line += " \\\n        " + singleQuoted(prefix + std::string(operands.name) + ":" + action);
    }
    out += "    " + join(typedWords(spec), "|") + ")\n" + line + "\n      ;;\n";
  }
  out +=
      "    *)\n"
      "      _arguments $global\n"
      "      ;;\n"
      "  esac\n"
      "}\n"
      "\n"
      "_tolvane \"$@\"\n";
  return out;
}

namespace {

std::string fishQuoted(std::string_view text) {
  return "'" + replaceAll(replaceAll(std::string(text), "\\", "\\\\"), "'", "\\'") + "'";
}

std::string fishFlag(const FlagSpec& flag, const std::string& condition) {
  std::string line = "complete -c tolvane" + condition + " -l " + std::string(flag.name);
  if (flag.kind != FlagKind::Switch) {
    if (!flag.values.empty())
      line += " -x -a " + fishQuoted(join(flag.values, " "));
    else if (flag.hint == ValueHint::File)
      line += " -r -F";
    else
      line += " -x";
  }
  return line + " -d " + fishQuoted(capitalised(flag.help)) + "\n";
}

}  // namespace

std::string fishCompletion(const std::vector<Command>& table) {
  std::string out =
      "# fish completion for tolvane, made from its command table: command words,\n"
      "# each command's flags, the values a flag allows, and file paths where a\n"
      "# path goes.\n"
      "\n"
      "set -l commands " +
      join(allWords(table), " ") +
      "\n"
      "\n"
      "complete -c tolvane -f\n";
  for (const auto& command : table)
    out += "complete -c tolvane -n \"not __fish_seen_subcommand_from $commands\" -a " +
           fishQuoted(join(typedWords(command.spec), " ")) + " -d " +
           fishQuoted(capitalised(command.spec.summary)) + "\n";
  out += "\n# Global flags.\n";
  for (const FlagSpec* flag : offeredGlobals()) out += fishFlag(*flag, "");
  for (const auto& command : table) {
    const CommandSpec& spec = command.spec;
    const std::string condition =
        " -n \"__fish_seen_subcommand_from " + join(typedWords(spec), " ") + "\"";
    std::string lines;
    if (spec.operands.files) lines += "complete -c tolvane" + condition + " -F\n";
    for (const auto& flag : spec.flags)
      if (!flag.hidden) lines += fishFlag(flag, condition);
    if (!lines.empty()) out += "\n# " + std::string(spec.name()) + "\n" + lines;
  }
  return out;
}

std::string powershellCompletion(const std::vector<Command>& table) {
  const auto quotedList = [](const std::vector<std::string_view>& items) {
    std::string out = "@(";
    for (size_t i = 0; i < items.size(); ++i)
      out += (i ? ", '" : "'") + replaceAll(std::string(items[i]), "'", "''") + "'";
    return out + ")";
  };
  std::string flags, values, fileFlags, freeFlags;
  std::vector<std::string_view> pathCommands;
  // Keys are "COMMAND --FLAG": a flag's value is what its command says.
  for (const auto& command : table) {
    const CommandSpec& spec = command.spec;
    std::vector<std::string_view> own;
    for (const auto& flag : spec.flags)
      if (!flag.hidden) own.push_back(flag.name);
    for (auto word : typedWords(spec)) {
      std::vector<std::string> names;
      for (auto name : own) names.push_back("--" + std::string(name));
      if (!own.empty()) {
        std::vector<std::string_view> views(names.begin(), names.end());
        flags += "    '" + std::string(word) + "' = " + quotedList(views) + "\n";
      }
      if (spec.operands.files) pathCommands.push_back(word);
      for (const FlagSpec* flag : offeredFlags(spec)) {
        if (flag->kind == FlagKind::Switch) continue;
        const std::string key = "'" + std::string(word) + " --" + std::string(flag->name) + "'";
        if (!flag->values.empty())
          values += "    " + key + " = " + quotedList(flag->values) + "\n";
        else if (flag->hint == ValueHint::File)
          fileFlags += "    " + key + "\n";
        else
          freeFlags += "    " + key + "\n";
      }
    }
  }
  std::vector<std::string_view> globals;
  std::vector<std::string> globalNames;
  for (const FlagSpec* flag : offeredGlobals())
    globalNames.push_back("--" + std::string(flag->name));
  globals.assign(globalNames.begin(), globalNames.end());
  return "# PowerShell completion for tolvane, made from its command table: command\n"
         "# words, each command's flags, the values a flag allows, and file paths where\n"
         "# a path goes. Load it from your profile:  . C:\\path\\to\\tolvane.ps1\n"
         "\n"
         "$script:TolvaneCommands = " +
         quotedList(allWords(table)) +
         "\n"
         "$script:TolvaneGlobalFlags = " +
         quotedList(globals) +
         "\n"
         "$script:TolvaneFlags = @{\n" +
         flags +
         "}\n"
         "# Keyed by the command word and the flag before the cursor.\n"
         "$script:TolvaneValues = @{\n" +
         values +
         "}\n"
         "$script:TolvaneFileFlags = @(\n" +
         fileFlags +
         ")\n"
         "$script:TolvaneFreeValueFlags = @(\n" +
         freeFlags +
         ")\n"
         "$script:TolvanePathCommands = " +
         quotedList(pathCommands) +
         "\n"
         "\n"
         "Register-ArgumentCompleter -Native -CommandName 'tolvane', 'tolvane.exe' -ScriptBlock {\n"
         "    param($wordToComplete, $commandAst, $cursorPosition)\n"
         "\n"
         "    $words = @($commandAst.CommandElements |\n"
         "        Where-Object { $_.Extent.EndOffset -le $cursorPosition } |\n"
         "        ForEach-Object { $_.Extent.Text })\n"
         "    # The word being typed is among them unless the cursor stands after a blank.\n"
         "    if ($wordToComplete -ne '' -and $words.Count -gt 0) {\n"
         "        $words = @($words | Select-Object -First ($words.Count - 1))\n"
         "    }\n"
         "    $candidates = @()\n"
         "    $files = $false\n"
         "    if ($words.Count -le 1) {\n"
         "        $candidates = $script:TolvaneCommands\n"
         "    } else {\n"
         "        $command = $words[1]\n"
         "        $previous = if ($words.Count -gt 2) { $words[-1] } else { '' }\n"
         "        $key = \"$command $previous\"\n"
         "        if ($script:TolvaneValues.ContainsKey($key)) {\n"
         "            $candidates = $script:TolvaneValues[$key]\n"
         "        } elseif ($script:TolvaneFileFlags -contains $key) {\n"
         "            $files = $true\n"
         "        } elseif ($script:TolvaneFreeValueFlags -contains $key) {\n"
         "            return\n"
         "        } elseif ($wordToComplete -like '-*') {\n"
         "            $candidates = @($script:TolvaneFlags[$command]) + "
         "$script:TolvaneGlobalFlags\n"
         "        } elseif ($script:TolvanePathCommands -contains $command) {\n"
         "            $files = $true\n"
         "        }\n"
         "    }\n"
         "    if ($files) {\n"
         "        # The word arrives with the quote the user may have opened.\n"
         "        $typed = $wordToComplete -replace '^[''\"]', ''\n"
         "        Get-ChildItem -Path \"$typed*\" -ErrorAction SilentlyContinue | ForEach-Object "
         "{\n"
         "            $path = Resolve-Path -Relative $_.FullName\n"
         "            # A path with a blank or a character PowerShell would read itself\n"
         "            # goes in single quotes, with each ' doubled.\n"
         "            $text = $path\n"
         "            if ($path -match '[\\s''\"`$;&|(){}@,#<>]') { $text = \"'\" + ($path "
         "-replace "
         "\"'\", \"''\") + \"'\" }\n"
         "            [System.Management.Automation.CompletionResult]::new($text, $path, "
         "'ProviderItem', $path)\n"
         "        }\n"
         "        return\n"
         "    }\n"
         "    $candidates | Where-Object { $_ -and $_ -like \"$wordToComplete*\" } | "
         "ForEach-Object {\n"
         "        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', "
         "$_)\n"
         "    }\n"
         "}\n";
}

namespace {

// A name as mdoc wants it: every "-" escaped.
std::string roff(std::string_view text) { return replaceAll(std::string(text), "-", "\\-"); }

std::string synopsisFlag(const FlagSpec& flag) {
  std::string text = "Fl \\-" + roff(flag.name);
  if (!flag.values.empty())
    text += " Ar " + join(flag.values, " | ");
  else if (flag.kind != FlagKind::Switch)
    text += " Ar " + roff(flag.argument.empty() ? flag.name : flag.argument);
  return flag.required ? "." + text : ".Op " + text;
}

std::string synopsis(const std::vector<Command>& table) {
  std::string out;
  for (const auto& command : table) {
    const CommandSpec& spec = command.spec;
    out += ".Nm\n.Cm " + std::string(spec.name()) + "\n";
    const Operands& operands = spec.operands;
    if (!operands.name.empty()) {
      const std::string arg = "Ar " + roff(operands.name) + (operands.many ? " ..." : "");
      out += (operands.required ? "." : ".Op ") + arg + "\n";
    }
    for (const auto& flag : spec.flags)
      if (!flag.hidden) out += synopsisFlag(flag) + "\n";
  }
  return out;
}

// ".Pq Fl \-a , Fl \-b" or ".Cm a , b\nand\n.Cm c": an mdoc list, with the
// marker's trailing punctuation on its last line.
std::string inlineList(const std::vector<std::string>& items, std::string_view macro,
                       std::string_view tail, bool joinWithAnd) {
  std::string out;
  if (!joinWithAnd || items.size() < 2) {
    out = "." + std::string(macro) + " ";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? " , " : "") + items[i];
  } else {
    out = "." + std::string(macro) + " ";
    for (size_t i = 0; i + 1 < items.size(); ++i) out += (i ? " , " : "") + items[i];
    out += "\nand\n." + std::string(macro) + " " + items.back();
  }
  if (!tail.empty()) out += " " + std::string(tail);
  return out + "\n";
}

}  // namespace

Result<std::string> fillManual(const std::string& source, const std::vector<Command>& table) {
  const std::string marker = ".\\\" table: ";
  std::string out;
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    const std::string line = source.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(marker)) {
      out += line + "\n";
      continue;
    }
    const std::string rest = line.substr(marker.size());
    const std::string what = rest.substr(0, rest.find(' '));
    const std::string tail = rest.size() > what.size() ? rest.substr(what.size() + 1) : "";
    std::vector<std::string> items;
    if (what == "synopsis") {
      out += synopsis(table);
      continue;
    }
    if (what == "switches" || what == "lists") {
      const FlagKind kind = what == "switches" ? FlagKind::Switch : FlagKind::List;
      for (const auto& command : table)
        for (const auto& flag : command.spec.flags) {
          const std::string name = "Fl \\-" + roff(flag.name);
          if (flag.kind == kind && !flag.hidden &&
              std::find(items.begin(), items.end(), name) == items.end())
            items.push_back(name);
        }
      out += inlineList(items, "Pq", tail, false);
      continue;
    }
    if (what == "refusing" || what == "warning") {
      const UnknownFlags rule = what == "refusing" ? UnknownFlags::Refuse : UnknownFlags::Warn;
      for (const auto& command : table)
        if (command.spec.unknown == rule) items.push_back(std::string(command.spec.name()));
      out += inlineList(items, "Cm", tail, true);
      continue;
    }
    return Error::make("the manual asks the table for \"" + what + "\", which it cannot give");
  }
  return out;
}

}  // namespace tolvane

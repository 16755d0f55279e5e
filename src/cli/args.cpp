#include "cli/args.h"

#include <algorithm>

#include "base/utf8.h"

namespace tolvane {

args parseArgs(const std::vector<std::string>& argv, const std::vector<std::string_view>& switches,
               const std::vector<std::string_view>& lists) {
  args a;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--") {
      a.positional.insert(a.positional.end(), argv.begin() + static_cast<long>(i) + 1, argv.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      a.positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(
        arg.find_first_not_of('-') == std::string::npos ? arg.size() : arg.find_first_not_of('-'));
    std::string value;
    ValueFrom from = ValueFrom::Nothing;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      from = ValueFrom::Equals;
    } else if (std::find(switches.begin(), switches.end(), name) != switches.end()) {
      value = "true";
      from = ValueFrom::Switch;
    } else if (i + 1 < argv.size()) {
      value = argv[++i];
      from = ValueFrom::NextArgument;
    }
    const bool list = std::find(lists.begin(), lists.end(), name) != lists.end();
    // A list's items are separated by commas, so the values of a repeated
    // list flag join into one list; an empty one adds nothing.
    if (auto [it, fresh] = a.flags.try_emplace(name, value); !fresh) {
      if (!list)
        it->second = value;
      else if (!value.empty())
        it->second = it->second.empty() ? value : it->second + "," + value;
    }
    a.from[name] = from;
    a.given.push_back({name, value, from});
  }
  return a;
}

std::optional<std::vector<std::string>> splitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view piece = std::string_view(text).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::string_view trimmed = utf8::trimSpace(piece);
    if (!trimmed.empty()) items.emplace_back(trimmed);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (items.empty()) return std::nullopt;
  return items;
}

}  // namespace tolvane

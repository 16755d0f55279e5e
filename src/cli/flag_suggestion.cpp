#include "cli/flag_suggestion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/edit_distance.h"

namespace tolvane {

std::string closestFlag(std::string_view name, const CommandSpec& command) {
  if (name.empty()) return "";
  // Up to one slip in a short name, two in a longer one.
  const size_t allowed = name.size() < 5 ? 1 : 2;
  std::string_view best;
  // Nearest first; among names as near, the one with fewer real edits
  // ("--tag" is "--tags" more than "--tagline").
  std::pair<size_t, size_t> bestRank = {allowed + 1, 0};
  std::vector<std::string_view> all;
  for (const auto& flag : command.flags) all.push_back(flag.name);
  for (const auto& flag : globalFlags()) all.push_back(flag.name);
  for (std::string_view candidate : all) {
    if (candidate.size() < 2) continue;  // "-h" is no one's typo
    const size_t edits = editDistance(name, candidate);
    size_t d = edits;
    // A name cut short ("--publish" for "--publish-game") is near too.
    if (name.size() >= 3 && candidate.substr(0, name.size()) == name) d = std::min<size_t>(d, 1);
    if (std::pair(d, edits) < bestRank) {
      best = candidate;
      bestRank = {d, edits};
    }
  }
  return std::string(best);
}

std::string didYouMean(std::string_view name, const CommandSpec& command) {
  const std::string suggestion = closestFlag(name, command);
  return suggestion.empty() ? "" : " (did you mean --" + suggestion + "?)";
}

}  // namespace tolvane

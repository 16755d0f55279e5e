#include "catalogue/platform_check.h"

#include <algorithm>
#include <vector>

#include "base/quote.h"
#include "base/utf8.h"
#include "catalogue/platform_guess.h"
#include "catalogue/platform_names.h"

namespace tolvane {
namespace {

// Edits between two names, a swap of two neighbours counting as one.
size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The known name meant: the same in other letter case, a name that build
// folders are known by ("win64", "osx", "html5"), the start of one, or a
// slip of the keyboard.
std::string meant(const std::string& name) {
  const std::string lower = utf8::asciiLower(name);
  for (std::string_view known : kPlatformNames)
    if (lower == known) return std::string(known);
  if (std::string guessed = guessPlatform(name); !guessed.empty()) return guessed;
  for (std::string_view known : kPlatformNames)
    if (lower.size() >= 2 && known.starts_with(lower)) return std::string(known);
  for (std::string_view known : kPlatformNames)
    if (distance(lower, known) <= (lower.size() < 5 ? 1u : 2u)) return std::string(known);
  return "";
}

}  // namespace

std::string platformProblem(const std::string& name) {
  for (std::string_view known : kPlatformNames)
    if (name == known) return "";
  const std::string suggestion = meant(name);
  return "unknown platform " + quote(name) +
         (suggestion.empty() ? "" : " (did you mean " + suggestion + "?)") +
         "; the platforms are " + joinedPlatformNames(", ");
}

}  // namespace tolvane

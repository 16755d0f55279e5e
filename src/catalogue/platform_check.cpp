#include "catalogue/platform_check.h"

#include <algorithm>
#include <vector>

#include "base/edit_distance.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "catalogue/platform_guess.h"
#include "catalogue/platform_names.h"

namespace tolvane {
namespace {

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
    if (editDistance(lower, known) <= (lower.size() < 5 ? 1u : 2u)) return std::string(known);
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

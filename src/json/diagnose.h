#pragma once

// Where and why a text is not valid JSON, in words a person can act on: for
// files people edit by hand.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::json {

struct syntaxProblem {
  size_t line = 0;    // from 1
  size_t column = 0;  // from 1, in characters
  std::string reason;

  // "line 11, column 5: trailing comma"
  std::string text() const;
};

// nullopt when the text is valid JSON.
std::optional<syntaxProblem> diagnose(std::string_view text);

}  // namespace tolvane::json

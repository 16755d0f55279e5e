#pragma once

// Patterns that leave entries out of a packed folder, beside the .git rule.
//
// A pattern matches an entry's path relative to the packed folder, with "/"
// as the separator. "*" and "?" never cross a "/"; "**" as a whole path
// element matches any number of elements, none included. A pattern without
// a "/" (a trailing one aside) matches the entry's name at any depth; one
// with a "/" matches from the packed folder down ("/" at the start only
// says so). A trailing "/" matches folders only. Letter case is ignored on
// every system, so that "*.PDB" leaves out game.pdb and a manifest behaves
// the same wherever it is pushed from.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tolvane {

class ignoreRules {
 public:
  ignoreRules() = default;

  // Checks and compiles the patterns; blanks around each are trimmed and
  // empty ones are left out.
  static Result<ignoreRules> parse(const std::vector<std::string>& patterns);

  bool empty() const { return rules_.empty(); }
  // Whether the entry at `relPath` ("a/b/c", no trailing "/") is left out.
  bool ignores(std::string_view relPath, bool isFolder) const;

 private:
  struct rule {
    std::vector<std::u32string> elements;  // lower-cased; "**" kept as such
    bool anchored = false;                 // matches the whole path, else the name
    bool foldersOnly = false;
  };
  std::vector<rule> rules_;
};

}  // namespace tolvane

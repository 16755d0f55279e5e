// Ignore patterns: any list of patterns is compiled or refused without a
// crash, and a compiled list matches any path; a pattern that is the path
// itself, with no special character, always leaves it out.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fields.h"
#include "publish/ignore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::fields(data, size, 3);
  std::vector<std::string> patterns(1);
  for (const char c : f[0]) {
    if (c == '\n') {
      patterns.emplace_back();
    } else {
      patterns.back() += c;
    }
  }
  const std::string& path = f[1];
  const bool folder = !f[2].empty();
  if (auto rules = tolvane::ignoreRules::parse(patterns); !rules.failed())
    (void)rules->ignores(path, folder);

  // A path of plain names: letters, digits, "_", "-" and dots inside names.
  bool plain = !path.empty() && path.front() != '/' && path.back() != '/' &&
               path.find("//") == std::string::npos && path.find("/.") == std::string::npos &&
               path.front() != '.';
  for (const char c : path)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                      std::string_view("_-./").find(c) != std::string_view::npos);
  if (plain) {
    auto literal = tolvane::ignoreRules::parse({"/" + path});
    if (!literal.failed() && !literal->ignores(path, folder)) std::abort();
  }
  return 0;
}

#include "publish/ignore.h"

#include <optional>
#include <vector>

#include "base/quote.h"
#include "base/utf8.h"
#include "platform/platform.h"

namespace tolvane {
namespace {

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out += utf8::next(s, i);
  return out;
}

std::vector<std::u32string> splitPath(std::string_view path) {
  std::vector<std::u32string> out;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    out.push_back(codePoints(path.substr(start, slash - start)));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// One path element against one pattern element: "*" any run, "?" any one
// character.
bool matchElement(std::u32string_view pat, std::u32string_view name) {
  size_t p = 0, n = 0, starP = std::u32string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == U'?' || pat[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == U'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u32string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == U'*') ++p;
  return p == pat.size();
}

// Pattern elements from `p` on against path elements from `n` on. Each pair
// is worked out once: with several "**" the same pair is reached by many
// ways of spreading the path over them, and trying each way would take time
// exponential in their number.
class ElementMatcher {
 public:
  ElementMatcher(const std::vector<std::u32string>& pat, const std::vector<std::u32string>& path)
      : pat_(pat), path_(path), known_((pat.size() + 1) * (path.size() + 1), kUnknown) {}

  bool match(size_t p, size_t n) {
    signed char& known = known_[p * (path_.size() + 1) + n];
    if (known == kUnknown) known = compute(p, n) ? 1 : 0;
    return known == 1;
  }

 private:
  static constexpr signed char kUnknown = -1;

  bool compute(size_t p, size_t n) {
    if (p == pat_.size()) return n == path_.size();
    if (pat_[p] == U"**") {
      // A trailing "**" is everything inside, not the folder itself.
      if (p + 1 == pat_.size()) return n < path_.size();
      for (size_t skip = n; skip <= path_.size(); ++skip)
        if (match(p + 1, skip)) return true;
      return false;
    }
    return n < path_.size() && matchElement(pat_[p], path_[n]) && match(p + 1, n + 1);
  }

  const std::vector<std::u32string>& pat_;
  const std::vector<std::u32string>& path_;
  std::vector<signed char> known_;
};

std::optional<std::string> problemOf(std::string_view pattern) {
  if (pattern.find('\\') != std::string_view::npos) return "use / to separate folders";
  if (pattern == "/") return "it names no entry";
  if (pattern.find("//") != std::string_view::npos) return "it holds an empty path element";
  std::string_view body = pattern;
  if (body.front() == '/') body.remove_prefix(1);
  if (!body.empty() && body.back() == '/') body.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    const size_t slash = body.find('/', start);
    const std::string_view element = body.substr(start, slash - start);
    if (element == "." || element == "..") return "\".\" and \"..\" cannot name an entry";
    if (element.find("**") != std::string_view::npos && element != "**")
      return "\"**\" must be a path element of its own";
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

}  // namespace

Result<ignoreRules> ignoreRules::parse(const std::vector<std::string>& patterns) {
  ignoreRules rules;
  for (const auto& raw : patterns) {
    const std::string_view pattern = utf8::trimSpace(raw);
    if (pattern.empty()) continue;
    if (auto problem = problemOf(pattern))
      return Error::make("invalid ignore pattern " + quote(std::string(pattern)) + ": " + *problem);
    std::string body = platform::lowerText(pattern);
    rule r;
    if (body.back() == '/') {
      r.foldersOnly = true;
      body.pop_back();
    }
    if (body.front() == '/') {
      r.anchored = true;
      body.erase(0, 1);
    }
    r.anchored = r.anchored || body.find('/') != std::string::npos;
    r.elements = splitPath(body);
    rules.rules_.push_back(std::move(r));
  }
  return rules;
}

bool ignoreRules::ignores(std::string_view relPath, bool isFolder) const {
  if (rules_.empty()) return false;
  const auto path = splitPath(platform::lowerText(relPath));
  for (const auto& r : rules_) {
    if (r.foldersOnly && !isFolder) continue;
    if (r.anchored ? ElementMatcher(r.elements, path).match(0, 0)
                   : matchElement(r.elements.front(), path.back()))
      return true;
  }
  return false;
}

}  // namespace tolvane

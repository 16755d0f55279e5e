/*
 * Each text is parsed into a list of numbers and a pre-release flag, and the first differing
 * number decides the order. The flag counts only when all numbers tie. A text that fails to parse
 * leaves the pair unordered, not equal.
 */
#include "publish/version_order.h"

#include <cstdint>
#include <vector>

namespace tolvane {
namespace {

struct parsedVersion {
  std::vector<uint64_t> numbers;
  bool pre = false;
};

std::optional<parsedVersion> parse(std::string_view v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
  // Cut before the search for a dash, so that "1.0+a-b" is no pre-release.
  v = v.substr(0, v.find('+'));
  parsedVersion out;
  if (const size_t dash = v.find('-'); dash != std::string_view::npos) {
    if (dash + 1 == v.size()) return std::nullopt;
    out.pre = true;
    v = v.substr(0, dash);
  }
  for (;;) {
    const size_t dot = v.find('.');
    const std::string_view part = v.substr(0, dot);
    // Eighteen digits always fit.
    if (part.empty() || part.size() > 18) return std::nullopt;
    uint64_t n = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    out.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  const auto x = parse(a), y = parse(b);
  if (!x || !y) return std::nullopt;
  const size_t n = std::max(x->numbers.size(), y->numbers.size());
  for (size_t i = 0; i < n; ++i) {
    const uint64_t p = i < x->numbers.size() ? x->numbers[i] : 0;
    const uint64_t q = i < y->numbers.size() ? y->numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  // Numbers tie here: 1.2 and 1.2.0 give 0, but two pre-releases give nullopt even when their
  // texts are identical.
  if (x->pre == y->pre) return x->pre ? std::nullopt : std::optional<int>(0);
  return x->pre ? -1 : 1;
}

}  // namespace tolvane

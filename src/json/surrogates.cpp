#include "json/surrogates.h"

namespace tolvane::json {
namespace {

// The four hexadecimal digits at s[at], or -1.
int hex4(const std::string& s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

bool isHigh(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void replaceLoneSurrogates(std::string& s) {
  bool inText = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!inText) {
      inText = s[i] == '"';
      continue;
    }
    if (s[i] == '"') {
      inText = false;
      continue;
    }
    if (s[i] != '\\' || i + 1 >= s.size()) continue;
    if (s[i + 1] != 'u') {
      ++i;  // a one-letter escape (a quote or backslash among them) ends here
      continue;
    }
    // s[i] starts \uXXXX; a pair's second half would start at s[i + 6].
    const int u = hex4(s, i + 2);
    if (u < 0) continue;  // malformed: the parser reports it
    const bool paired = isHigh(u) && s.compare(i + 6, 2, "\\u") == 0 && isLow(hex4(s, i + 8));
    if (paired) {
      i += 11;
      continue;
    }
    if (isHigh(u) || isLow(u)) s.replace(i + 2, 4, "fffd");
    i += 5;
  }
}

}  // namespace tolvane::json

#include "http/shown_address.h"

#include <cctype>

namespace tolvane::http {
namespace {

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool endsUnquoted(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == 0x7F;
}

}  // namespace

std::string shownAddress(const std::string& address) {
  const size_t cut = address.find_first_of("?#");
  if (cut == std::string::npos) return address;
  return address.substr(0, cut) + "?\u2026";
}

std::string withoutQueries(const std::string& text) {
  std::string out;
  size_t pos = 0;
  for (size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", pos)) {
    size_t start = scheme;
    while (start > pos && isSchemeChar(text[start - 1])) --start;
    // In double quotes the address runs to the closing quote, blanks and all
    // (a redirect's target is shown as the server sent it); bare, to the
    // first blank or quote.
    const bool quoted = start > 0 && text[start - 1] == '"';
    size_t end = scheme + 3;
    if (quoted) {
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (end > text.size()) end = text.size();
    } else {
      while (end < text.size() && !endsUnquoted(text[end])) ++end;
    }
    out += text.substr(pos, start - pos);
    out += shownAddress(text.substr(start, end - start));
    pos = end;
  }
  return out + text.substr(pos);
}

}  // namespace tolvane::http

#include "json/diagnose.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "base/quote.h"
#include "base/utf8.h"
#include "json/surrogates.h"

namespace tolvane::json {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
}

// The last character before `at` that is not white space, or 0.
char previousToken(std::string_view text, size_t at) {
  while (at > 0 && isBlank(text[at - 1])) --at;
  return at == 0 ? 0 : text[at - 1];
}

// The parser reports the end of the token it stopped on; people look for
// its start.
size_t tokenStart(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  if (text[at] == '"') {  // the end of a text
    size_t i = at;
    while (i > 0 && !(text[i - 1] == '"' && (i < 2 || text[i - 2] != '\\'))) --i;
    // A quote that ends no text starts one: the fault is before it.
    if (i > 0) return i - 1;
  }
  if (!isWordChar(text[at]) && (at == 0 || !isWordChar(text[at - 1]))) return at;
  if (!isWordChar(text[at])) --at;  // a word cut short by what follows it
  while (at > 0 && isWordChar(text[at - 1])) --at;
  return at;
}

bool endsAValue(char c) {
  return c == '"' || c == '}' || c == ']' || std::isalnum(static_cast<unsigned char>(c));
}

std::string describe(std::string_view text, size_t errorAt, size_t at) {
  if (errorAt >= text.size()) return "the text ends too early (a bracket or a quote left open?)";
  if (static_cast<unsigned char>(text[errorAt]) < 0x20)
    return "a line break or another control character inside a text (write \\n for a line break)";
  const char c = text[at];
  const char before = previousToken(text, at);
  if ((c == '}' || c == ']') && before == ',') return "trailing comma";
  if ((c == '"' || c == '{' || c == '[' || isWordChar(c)) && endsAValue(before))
    return "missing comma";
  if (c == '\'') return "texts and names take double quotes";
  if (c == '/') return "comments are not allowed";
  size_t end = at + 1;
  if (isWordChar(c)) {
    while (end < text.size() && isWordChar(text[end])) ++end;
  } else {
    size_t i = at;
    utf8::next(text, i);
    end = i;
  }
  return "unexpected " + quote(text.substr(at, end - at));
}

}  // namespace

std::string syntaxProblem::text() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

std::optional<syntaxProblem> diagnose(std::string_view raw) {
  // Invalid UTF-8 is read as U+FFFD, not as a syntax error.
  std::string clean = utf8::sanitize(raw);
  // A lone surrogate escape reads as U+FFFD, as the reader takes it.
  replaceLoneSurrogates(clean);
  const std::string_view text = clean;
  size_t errorByte = 0;
  try {
    [[maybe_unused]] const auto doc = nlohmann::json::parse(text.begin(), text.end());
    return std::nullopt;
  } catch (const nlohmann::json::parse_error& e) {
    errorByte = e.byte;
  } catch (const std::exception&) {
    errorByte = text.size() + 1;
  }
  const size_t errorAt = std::min(errorByte == 0 ? 0 : errorByte - 1, text.size());
  const bool control = errorAt < text.size() && static_cast<unsigned char>(text[errorAt]) < 0x20;
  const size_t at = control ? errorAt : tokenStart(text, errorAt);
  syntaxProblem p;
  p.line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < std::min(at, text.size()); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      lineStart = i + 1;
    }
  }
  p.column = utf8::length(text.substr(lineStart, std::min(at, text.size()) - lineStart)) + 1;
  p.reason = describe(text, errorAt, at);
  return p;
}

}  // namespace tolvane::json

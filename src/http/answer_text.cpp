#include "http/answer_text.h"

#include <cctype>
#include <string_view>

#include "base/utf8.h"

namespace tolvane::http {
namespace {

// The text between <tag> (or <tag attributes>) and </tag>, or "".
std::string element(const std::string& body, const std::string& lowerBody, const std::string& tag) {
  size_t open = 0;
  for (;;) {
    open = lowerBody.find("<" + tag, open);
    if (open == std::string::npos) return "";
    const char next =
        open + 1 + tag.size() < lowerBody.size() ? lowerBody[open + 1 + tag.size()] : 0;
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') break;
    ++open;
  }
  const auto start = body.find('>', open);
  if (start == std::string::npos) return "";
  const auto end = lowerBody.find("</" + tag, start + 1);
  if (end == std::string::npos) return "";
  return body.substr(start + 1, end - start - 1);
}

// The five entities of XML and the common ones of HTML titles.
std::string decodeEntities(const std::string& s) {
  static const struct {
    const char* name;
    const char* text;
  } entities[] = {{"&lt;", "<"},    {"&gt;", ">"},   {"&amp;", "&"},
                  {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& e : entities) {
        if (s.compare(i, std::char_traits<char>::length(e.name), e.name) == 0) {
          out += e.text;
          i += std::char_traits<char>::length(e.name);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// One line: control characters (line breaks included) become blanks, runs
// of them one blank; trimmed; cut at a character boundary near the limit.
std::string oneLine(std::string_view s) {
  std::string out;
  bool blank = false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // A blank that would lead the line (after a control character that
    // the trim of the whole did not see) is no part of it.
    if (c < 0x20 || c == 0x7F || (c == ' ' && out.empty())) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += ch;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > kErrorTextLimit) {
    size_t cut = kErrorTextLimit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = out.substr(0, cut) + "\u2026";
  }
  return out;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string readableBody(const std::string& raw) {
  std::string_view view(raw);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  const std::string body = trimmed(view);
  if (body.empty() || body[0] != '<') return oneLine(body);
  const std::string lower = utf8::asciiLower(body);
  const std::string code = trimmed(decodeEntities(element(body, lower, "code")));
  const std::string message = trimmed(decodeEntities(element(body, lower, "message")));
  if (!code.empty() || !message.empty())
    return oneLine(code.empty() ? message : message.empty() ? code : code + ": " + message);
  if (const std::string title = trimmed(decodeEntities(element(body, lower, "title")));
      !title.empty())
    return oneLine(title);
  return oneLine(body);
}

std::string readableAnswer(const Response& answer) {
  if (std::string text = readableBody(answer.body); !text.empty()) return text;
  for (const char* header : {"x-ms-error-code", "x-amz-error-code", "x-amz-error-message"}) {
    if (std::string value = oneLine(answer.header(header)); !value.empty()) return value;
  }
  return oneLine(answer.reason);
}

}  // namespace tolvane::http

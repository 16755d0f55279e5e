#include "cli/output.h"

#include "base/utf8.h"

namespace tolvane {
namespace {

void appendEscaped(std::string& out, unsigned value, int digits, const char* prefix) {
  static const char* hex = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 15];
}

// The text with its control characters and invalid bytes escaped; line
// breaks stay when `keepLines`.
std::string escapeControls(std::string_view text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t cp = utf8::next(text, i);
    if (cp == utf8::kInvalid) {
      appendEscaped(out, static_cast<unsigned char>(text[at]), 2, "\\x");
    } else if (cp == '\n' && keepLines) {
      out += '\n';
    } else if (cp < 0x20 || cp == 0x7f) {
      appendEscaped(out, static_cast<unsigned>(cp), 2, "\\x");
    } else if (cp >= 0x80 && cp < 0xa0) {
      appendEscaped(out, static_cast<unsigned>(cp), 4, "\\u");
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

}  // namespace

std::string shownText(std::string_view text) { return escapeControls(text, false); }

void Output::result(const std::string& text, const json::Value& value) const {
  if (json_) {
    (void)keep(out_.write(json::indented(value) + "\n"));
  } else if (!text.empty()) {
    (void)keep(out_.write(escapeControls(text, true) + "\n"));
  }
}

void Output::notice(const std::string& text) const {
  if (!json_) (void)err_.write(escapeControls(text, true) + "\n");
}

void Output::error(const Error& error) const {
  if (json_) {
    json::Value doc = json::Value::object();
    doc["error"] = error.message();
    if (!keep(out_.write(json::compact(doc) + "\n")).failed()) return;
  }
  (void)err_.write("error: " + shownText(error.message()) + "\n");
}

}  // namespace tolvane

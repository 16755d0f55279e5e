#include <cstdio>

#include "base/utf8.h"
#include "json/value.h"

namespace tolvane::json {
namespace {

// Texts are escaped so that the output is safe to embed in HTML ("<", ">",
// "&"), and invalid UTF-8 never reaches a reader: each bad byte becomes U+FFFD.
void writeString(std::string& out, std::string_view s) {
  out += '"';
  char buf[8];
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t cp = utf8::next(s, i);
    switch (cp) {
      case utf8::kInvalid:
        utf8::append(out, 0xFFFD);
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '<':
        out += "\\u003c";
        continue;
      case '>':
        out += "\\u003e";
        continue;
      case '&':
        out += "\\u0026";
        continue;
      default:
        break;
    }
    if (cp < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

void newline(std::string& out, int indent, int level) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<size_t>(indent * level), ' ');
}

void write(std::string& out, const Value& v, int indent, int level) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      return;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    case Value::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case Value::value_t::number_float:
      out += v.dump();
      return;
    case Value::value_t::string:
      writeString(out, v.get_ref<const std::string&>());
      return;
    case Value::value_t::binary:
      out += "null";
      return;
    case Value::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& el : v) {
        if (!first) out += ',';
        first = false;
        newline(out, indent, level + 1);
        write(out, el, indent, level + 1);
      }
      newline(out, indent, level);
      out += ']';
      return;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, el] : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(out, indent, level + 1);
        writeString(out, key);
        out += indent < 0 ? ":" : ": ";
        write(out, el, indent, level + 1);
      }
      newline(out, indent, level);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string compact(const Value& v) {
  std::string out;
  write(out, v, -1, 0);
  return out;
}

std::string indented(const Value& v) {
  std::string out;
  write(out, v, 2, 0);
  return out;
}

}  // namespace tolvane::json

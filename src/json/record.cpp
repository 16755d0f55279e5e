#include "json/record.h"

#include "base/utf8.h"
#include "json/surrogates.h"

namespace tolvane::json {
namespace {

const char* kindName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "true or false";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return "a number";
    case Value::value_t::string:
      return "text";
    case Value::value_t::array:
      return "a list";
    case Value::value_t::object:
      return "an object";
    default:
      return "something else";
  }
}

// Folds the few non-ASCII characters whose simple case folding lands in
// ASCII (long s, Kelvin sign), then ASCII letters.
char32_t fold(char32_t cp) {
  if (cp == 0x17F) return 's';
  if (cp == 0x212A) return 'k';
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  return cp;
}

}  // namespace

Error typeError(std::string_view where, std::string_view expected, const Value& got) {
  std::string msg = "json: ";
  if (!where.empty()) msg += "member \"" + std::string(where) + "\": ";
  msg += "expected " + std::string(expected) + ", got " + kindName(got);
  return Error::make(msg);
}

bool foldEqual(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (fold(utf8::next(a, i)) != fold(utf8::next(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

Error decodeInteger(const Value& in, int64_t min, int64_t max, int64_t& out,
                    std::string_view where) {
  if (in.is_number_integer() && !in.is_number_unsigned()) {
    const int64_t v = in.get<int64_t>();
    if (v >= min && v <= max) {
      out = v;
      return {};
    }
  } else if (in.is_number_unsigned()) {
    const uint64_t v = in.get<uint64_t>();
    if (v <= static_cast<uint64_t>(max)) {
      out = static_cast<int64_t>(v);
      return {};
    }
  }
  return typeError(where, "a whole number in range", in);
}

Result<Value> parse(std::string_view text) {
  std::string clean = utf8::sanitize(text);
  replaceLoneSurrogates(clean);
  try {
    return Value::parse(clean);
  } catch (const nlohmann::json::parse_error& e) {
    return Error::make("invalid JSON at byte " + std::to_string(e.byte));
  } catch (const std::exception& e) {
    return Error::make(std::string("invalid JSON: ") + e.what());
  }
}

}  // namespace tolvane::json

#include "json_body.h"

#include <algorithm>
#include <cstdint>

namespace devserver {

namespace {
constexpr std::size_t kMaxListEntries = 50;
}

Result<Json> parseObject(const std::string& body) {
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return badRequest("invalid_json", "the request body must be a JSON object");
  }
  return parsed;
}

std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* FieldReader::find(const char* key) {
  if (error_) return nullptr;
  auto it = obj_.find(key);
  return it == obj_.end() ? nullptr : &*it;
}

void FieldReader::refuse(const char* key, const std::string& why) {
  if (!error_) error_ = badRequest("invalid_field", std::string("\"") + key + "\" " + why);
}

std::optional<std::string> FieldReader::text(const char* key, std::size_t maxBytes) {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  if (v->is_null()) return std::string();
  if (!v->is_string()) {
    refuse(key, "must be a string");
    return std::nullopt;
  }
  const auto& s = v->get_ref<const std::string&>();
  if (s.size() > maxBytes) {
    refuse(key, "is longer than " + std::to_string(maxBytes) + " bytes");
    return std::nullopt;
  }
  return s;
}

std::optional<std::vector<std::string>> FieldReader::texts(const char* key) {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  if (v->is_null()) return std::vector<std::string>();
  bool allText = v->is_array() && std::all_of(v->begin(), v->end(), [](const Json& e) {
                   return e.is_string() && e.get_ref<const std::string&>().size() <= 100;
                 });
  if (!allText || v->size() > kMaxListEntries) {
    refuse(key, "must be a list of at most 50 strings of up to 100 bytes");
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& e : *v) out.push_back(e.get<std::string>());
  return out;
}

std::optional<bool> FieldReader::boolean(const char* key) {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) {
    refuse(key, "must be true or false");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::int64_t> FieldReader::integer(const char* key) {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  refuse(key, "must be a whole number");
  return std::nullopt;
}

void FieldReader::allowOnly(std::initializer_list<const char*> known) {
  if (error_) return;
  for (const auto& [name, value] : obj_.items()) {
    bool isKnown =
        std::any_of(known.begin(), known.end(), [&](const char* k) { return name == k; });
    if (!isKnown) {
      error_ = badRequest("unknown_field", "unknown member \"" + name + "\"");
      return;
    }
  }
}

}  // namespace devserver

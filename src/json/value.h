#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tolvane::json {

// A JSON tree whose objects keep their members in insertion order, so a
// record is written in the order of its fields.
using Value = nlohmann::ordered_json;

// An object assembled from name-value pairs: written with its keys in
// ascending byte order, whatever order they were set in.
class Pairs {
 public:
  Pairs& set(const std::string& key, Value v) {
    members_[key] = std::move(v);
    return *this;
  }
  bool empty() const { return members_.empty(); }
  Value value() const {
    Value obj = Value::object();
    for (const auto& [k, v] : members_) obj[k] = v;
    return obj;
  }

 private:
  std::map<std::string, Value> members_;  // std::string orders by bytes
};

// Compact form: no blanks or line breaks outside texts.
std::string compact(const Value& v);
// Indented form: two blanks per level, ": " between key and value, "{}" and
// "[]" for empty containers; no line end after the last brace.
std::string indented(const Value& v);

}  // namespace tolvane::json

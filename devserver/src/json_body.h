#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.h"

namespace devserver {

using Json = nlohmann::json;

// The request body as a JSON object, or a 400 "invalid_json".
Result<Json> parseObject(const std::string& body);

// Compact JSON; bytes that are not UTF-8 become U+FFFD instead of failing.
std::string dumpJson(const Json& value);

// Reads members of a request object with type checks. The first problem is
// kept as a 400 "invalid_field" and later reads give nothing. An absent member
// reads as nothing; a null one as the empty value, so a client can clear a text
// or list by sending null.
class FieldReader {
 public:
  explicit FieldReader(const Json& object) : obj_(object) {}

  std::optional<std::string> text(const char* key, std::size_t maxBytes = 500);
  std::optional<std::vector<std::string>> texts(const char* key);
  std::optional<bool> boolean(const char* key);
  std::optional<std::int64_t> integer(const char* key);

  // Refuses any member whose name is not listed: a misspelt member would
  // otherwise be dropped without a word.
  void allowOnly(std::initializer_list<const char*> known);

  const MaybeError& error() const { return error_; }

 private:
  const Json* find(const char* key);
  void refuse(const char* key, const std::string& why);

  const Json& obj_;
  MaybeError error_;
};

}  // namespace devserver

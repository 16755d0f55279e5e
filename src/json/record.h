#pragma once

// Records declare their JSON members once, in a field table, and that one
// declaration drives both writing and reading:
//
//   template <> struct Record<userResp> {
//     static const Fields<userResp>& fields() {
//       static const Fields<userResp> f = {field("id", &userResp::ID), ...};
//       return f;
//     }
//   };
//
// Reading follows lenient rules: unknown members are ignored, names match
// exactly first and otherwise without regard to letter case, null or missing
// members leave the field as it was, and a member of the wrong type is skipped
// while the others still apply (the read then reports an error).

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace tolvane::json {

// How a field is written when it is empty.
enum class Empty {
  Keep,    // always written
  Omit,    // left out when empty
  AsNull,  // an empty list is written as null
};

template <class T>
struct Codec;

template <class R>
struct Field {
  std::string key;
  std::function<void(const R&, Value& obj)> write;
  std::function<Error(R&, const Value&)> read;
};

template <class R>
using Fields = std::vector<Field<R>>;

// Specialised by each record type.
template <class R>
struct Record;

template <class R>
concept IsRecord = requires {
  Record<R>::fields();
};

Error typeError(std::string_view where, std::string_view expected, const Value& got);
// Case-insensitive match of a member name against a field key.
bool foldEqual(std::string_view a, std::string_view b);
// Parses a whole document; invalid UTF-8 and lone surrogate escapes read as
// U+FFFD.
Result<Value> parse(std::string_view text);

template <class R, class T>
Field<R> field(std::string key, T R::*member, Empty empty = Empty::Keep) {
  Field<R> f;
  f.key = key;
  f.write = [key, member, empty](const R& r, Value& obj) {
    const T& v = r.*member;
    if (empty != Empty::Keep && Codec<T>::isEmpty(v)) {
      if (empty == Empty::AsNull) obj[key] = nullptr;
      return;
    }
    obj[key] = Codec<T>::encode(v);
  };
  f.read = [key, member](R& r, const Value& in) { return Codec<T>::decode(in, r.*member, key); };
  return f;
}

template <>
struct Codec<std::string> {
  static Value encode(const std::string& v) { return v; }
  static bool isEmpty(const std::string& v) { return v.empty(); }
  static Error decode(const Value& in, std::string& out, std::string_view where) {
    if (!in.is_string()) return typeError(where, "text", in);
    out = in.get<std::string>();
    return {};
  }
};

template <>
struct Codec<bool> {
  static Value encode(bool v) { return v; }
  static bool isEmpty(bool v) { return !v; }
  static Error decode(const Value& in, bool& out, std::string_view where) {
    if (!in.is_boolean()) return typeError(where, "true or false", in);
    out = in.get<bool>();
    return {};
  }
};

Error decodeInteger(const Value& in, int64_t min, int64_t max, int64_t& out,
                    std::string_view where);

template <class I>
requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>)struct Codec<I> {
  static Value encode(I v) { return static_cast<int64_t>(v); }
  static bool isEmpty(I v) { return v == 0; }
  static Error decode(const Value& in, I& out, std::string_view where) {
    int64_t v = 0;
    if (auto e = decodeInteger(in, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), v,
                               where);
        e.failed())
      return e;
    out = static_cast<I>(v);
    return {};
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Value encode(const std::vector<T>& v) {
    Value arr = Value::array();
    for (const auto& el : v) arr.push_back(Codec<T>::encode(el));
    return arr;
  }
  static bool isEmpty(const std::vector<T>& v) { return v.empty(); }
  static Error decode(const Value& in, std::vector<T>& out, std::string_view where) {
    if (!in.is_array()) return typeError(where, "a list", in);
    Error first;
    out.clear();
    for (const auto& el : in) {
      T item{};
      if (!el.is_null()) {
        Error e = Codec<T>::decode(el, item, where);
        if (e.failed() && !first.failed()) first = e;
      }
      out.push_back(std::move(item));
    }
    return first;
  }
};

// A list that may be absent: nullopt is written as null, an empty list as [].
template <class T>
struct Codec<std::optional<std::vector<T>>> {
  using L = std::optional<std::vector<T>>;
  static Value encode(const L& v) { return v ? Codec<std::vector<T>>::encode(*v) : Value(); }
  static bool isEmpty(const L& v) { return !v || v->empty(); }
  static Error decode(const Value& in, L& out, std::string_view where) {
    if (!in.is_array()) return typeError(where, "a list", in);
    if (!out) out.emplace();
    return Codec<std::vector<T>>::decode(in, *out, where);
  }
};

template <>
struct Codec<std::map<std::string, std::string>> {
  using M = std::map<std::string, std::string>;
  static Value encode(const M& v) {
    Value obj = Value::object();
    for (const auto& [k, val] : v) obj[k] = val;
    return obj;
  }
  static bool isEmpty(const M& v) { return v.empty(); }
  static Error decode(const Value& in, M& out, std::string_view where) {
    if (!in.is_object()) return typeError(where, "an object", in);
    Error first;
    for (const auto& [k, val] : in.items()) {
      if (val.is_null()) continue;
      Error e = Codec<std::string>::decode(val, out[k], where);
      if (e.failed() && !first.failed()) first = e;
    }
    return first;
  }
};

// Any JSON value, taken as it is.
template <>
struct Codec<Value> {
  static Value encode(const Value& v) { return v; }
  static bool isEmpty(const Value& v) { return v.is_null(); }
  static Error decode(const Value& in, Value& out, std::string_view) {
    out = in;
    return {};
  }
};

template <IsRecord R>
struct Codec<R> {
  static Value encode(const R& r) {
    Value obj = Value::object();
    for (const auto& f : Record<R>::fields()) f.write(r, obj);
    return obj;
  }
  static bool isEmpty(const R&) { return false; }
  static Error decode(const Value& in, R& out, std::string_view where) {
    if (!in.is_object()) return typeError(where, "an object", in);
    const auto& fields = Record<R>::fields();
    Error first;
    for (const auto& [name, val] : in.items()) {
      const Field<R>* match = nullptr;
      for (const auto& f : fields) {
        if (f.key == name) {
          match = &f;
          break;
        }
      }
      if (!match) {
        for (const auto& f : fields) {
          if (foldEqual(name, f.key)) {
            match = &f;
            break;
          }
        }
      }
      if (!match || val.is_null()) continue;
      Error e = match->read(out, val);
      if (e.failed() && !first.failed()) first = e;
    }
    return first;
  }
};

template <class T>
Value toValue(const T& v) {
  return Codec<T>::encode(v);
}

// Reads a whole document into `out`. A document that is not valid JSON changes
// nothing; the literal null changes nothing and is no error.
template <class T>
Error read(std::string_view text, T& out) {
  auto doc = parse(text);
  if (doc.failed()) return doc.error();
  if (doc->is_null()) return {};
  return Codec<T>::decode(*doc, out, "");
}

}  // namespace tolvane::json

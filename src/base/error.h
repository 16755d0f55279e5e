#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvane {

// What a failed service call carries: the HTTP status and the service's code
// and message.
struct apiError {
  int Status = 0;
  std::string Code;
  std::string Message;

  // The text a user sees for this error.
  std::string text() const;
};

// An error value: a message, an optional wrapped cause and, for failed service
// calls, the apiError. A default-constructed Error means "no error"; ask
// failed() rather than testing the value, so both types read the same way.
class [[nodiscard]] Error {
 public:
  Error() = default;

  static Error make(std::string message);
  // The message is prefix followed by the cause's message; the cause stays
  // reachable through the chain.
  static Error wrap(std::string prefix, const Error& cause);
  static Error api(apiError details);

  bool failed() const { return node_ != nullptr; }
  const std::string& message() const;
  const Error* cause() const;
  // The first apiError found along the chain of causes, or null.
  const apiError* findApi() const;

 private:
  struct Node;
  std::shared_ptr<const Node> node_;
};

struct Error::Node {
  std::string message;
  std::optional<apiError> api;
  Error cause;
};

// A value or an error; failed() says which, like Error's.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool failed() const { return v_.index() != 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tolvane

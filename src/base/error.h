#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tolvane {

// What a layer above attaches to an error for its callers to find again
// (the service's answer to a failed call, say); here only its existence is
// known.
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

// An error value: a message, an optional wrapped cause and an optional
// detail. A default-constructed Error means "no error"; ask
// failed() rather than testing the value, so both types read the same way.
class [[nodiscard]] Error {
 public:
  Error() = default;

  static Error make(std::string message);
  // The message is prefix followed by the cause's message; the cause stays
  // reachable through the chain.
  static Error wrap(std::string prefix, const Error& cause);
  static Error withDetail(std::string message, std::shared_ptr<const ErrorDetail> detail);

  bool failed() const { return node_ != nullptr; }
  const std::string& message() const;
  const Error* cause() const;
  // The first detail of type D found along the chain of causes, or null.
  template <class D>
  const D* findDetail() const;

 private:
  struct Node;
  std::shared_ptr<const Node> node_;
};

struct Error::Node {
  std::string message;
  std::shared_ptr<const ErrorDetail> detail;
  Error cause;
};

template <class D>
const D* Error::findDetail() const {
  for (const Error* e = this; e && e->failed(); e = e->cause()) {
    if (const D* d = dynamic_cast<const D*>(e->node_->detail.get())) return d;
  }
  return nullptr;
}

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

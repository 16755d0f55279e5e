#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace devserver {

// A refusal as the client sees it: HTTP status, machine-readable code and a
// message for people.
struct ApiError {
  int status = 400;
  std::string code;
  std::string message;
};

inline ApiError badRequest(std::string code, std::string message) {
  return {400, std::move(code), std::move(message)};
}
inline ApiError notFound(std::string message) { return {404, "not_found", std::move(message)}; }
inline ApiError conflict(std::string code, std::string message) {
  return {409, std::move(code), std::move(message)};
}

// No value means success; used by operations that have nothing to return.
using MaybeError = std::optional<ApiError>;

// A value or an error. Errors travel as values so that no exception crosses our
// functions; route handlers turn them into responses at the edge.
template <class T, class E = ApiError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool failed() const { return v_.index() != 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

}  // namespace devserver

#pragma once

#include <string>

#include "base/error.h"
#include "json/record.h"

namespace tolvane {

// What a failed service call carries: the HTTP status of the answer and the
// service's code and message from its body.
struct apiError : ErrorDetail {
  apiError() = default;
  apiError(int status, std::string code, std::string message)
      : Status(status), Code(std::move(code)), Message(std::move(message)) {}

  int Status = 0;
  std::string Code;
  std::string Message;

  // The text a user sees for this error.
  std::string text() const;
};

// An error whose message is the apiError's text and which carries it.
Error apiFailure(apiError details);

// The first apiError found along the chain of causes, or null.
inline const apiError* findApi(const Error& e) { return e.findDetail<apiError>(); }

// The members read from an error body. The status is not among them: it is
// the answer's own, and a body cannot change it.
template <>
struct json::Record<apiError> {
  static const Fields<apiError>& fields() {
    static const Fields<apiError> f = {
        field("error", &apiError::Code),
        field("message", &apiError::Message),
    };
    return f;
  }
};

}  // namespace tolvane

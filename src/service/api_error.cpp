/*
 * Turns a failed call's details into an error, using status and code as text when the message is
 * empty.
 */
#include "service/api_error.h"

#include <memory>

namespace tolvane {

std::string apiError::text() const {
  if (!Message.empty()) return Message;
  return "HTTP " + std::to_string(Status) + " " + Code;
}

Error apiFailure(apiError details) {
  // Taken first, because the next line moves `details` away.
  std::string text = details.text();
  return Error::withDetail(std::move(text), std::make_shared<const apiError>(std::move(details)));
}

}  // namespace tolvane

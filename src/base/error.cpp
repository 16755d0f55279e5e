#include "base/error.h"

namespace tolvane {

Error Error::make(std::string message) {
  Error e;
  e.node_ = std::make_shared<const Node>(Node{std::move(message), nullptr, Error()});
  return e;
}

Error Error::wrap(std::string prefix, const Error& cause) {
  Error e;
  e.node_ = std::make_shared<const Node>(Node{prefix + cause.message(), nullptr, cause});
  return e;
}

Error Error::withDetail(std::string message, std::shared_ptr<const ErrorDetail> detail) {
  Error e;
  e.node_ = std::make_shared<const Node>(Node{std::move(message), std::move(detail), Error()});
  return e;
}

const std::string& Error::message() const {
  static const std::string none;
  return node_ ? node_->message : none;
}

const Error* Error::cause() const {
  if (!node_ || !node_->cause.failed()) return nullptr;
  return &node_->cause;
}

}  // namespace tolvane

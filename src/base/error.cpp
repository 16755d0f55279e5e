#include "base/error.h"

namespace tolvane {

std::string apiError::text() const {
  if (!Message.empty()) return Message;
  return "HTTP " + std::to_string(Status) + " " + Code;
}

Error Error::make(std::string message) {
  Error e;
  e.node_ = std::make_shared<const Node>(Node{std::move(message), std::nullopt, Error()});
  return e;
}

Error Error::wrap(std::string prefix, const Error& cause) {
  Error e;
  e.node_ = std::make_shared<const Node>(Node{prefix + cause.message(), std::nullopt, cause});
  return e;
}

Error Error::api(apiError details) {
  Error e;
  std::string text = details.text();
  e.node_ = std::make_shared<const Node>(Node{std::move(text), std::move(details), Error()});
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

const apiError* Error::findApi() const {
  for (const Error* e = this; e && e->failed(); e = e->cause()) {
    if (e->node_->api) return &*e->node_->api;
  }
  return nullptr;
}

}  // namespace tolvane

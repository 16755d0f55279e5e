#include "cli/output.h"

namespace tolvane {

void Output::result(const std::string& text, const json::Value& value) const {
  if (json_) {
    out_.write(json::indented(value) + "\n");
  } else if (!text.empty()) {
    out_.write(text + "\n");
  }
}

void Output::notice(const std::string& text) const {
  if (!json_) err_.write(text + "\n");
}

void Output::error(const Error& error) const {
  if (json_) {
    json::Value doc = json::Value::object();
    doc["error"] = error.message();
    out_.write(json::compact(doc) + "\n");
  } else {
    err_.write("error: " + error.message() + "\n");
  }
}

}  // namespace tolvane

#include "cli/output.h"

namespace tolvane {

void Output::result(const std::string& text, const json::Value& value) const {
  if (json_) {
    (void)keep(out_.write(json::indented(value) + "\n"));
  } else if (!text.empty()) {
    (void)keep(out_.write(text + "\n"));
  }
}

void Output::notice(const std::string& text) const {
  if (!json_) (void)err_.write(text + "\n");
}

void Output::error(const Error& error) const {
  if (json_) {
    json::Value doc = json::Value::object();
    doc["error"] = error.message();
    if (!keep(out_.write(json::compact(doc) + "\n")).failed()) return;
  }
  (void)err_.write("error: " + error.message() + "\n");
}

}  // namespace tolvane

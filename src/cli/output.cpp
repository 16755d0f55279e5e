#include "cli/output.h"

#include <cstdlib>

#include "platform/platform.h"

namespace tolvane {

bool jsonOutput = false;

void writeStdout(const std::string& bytes) {
  platform::writeStandard(platform::StdStream::Out, bytes);
}

void writeStderr(const std::string& bytes) {
  platform::writeStandard(platform::StdStream::Err, bytes);
}

void out(const std::string& text, const json::Value& value) {
  if (jsonOutput) {
    writeStdout(json::indented(value) + "\n");
  } else if (!text.empty()) {
    writeStdout(text + "\n");
  }
}

void fail(const Error& error) {
  if (jsonOutput) {
    json::Value doc = json::Value::object();
    doc["error"] = error.message();
    writeStdout(json::compact(doc) + "\n");
  } else {
    writeStderr("error: " + error.message() + "\n");
  }
  std::exit(1);
}

void info(const std::string& notice) {
  if (!jsonOutput) writeStderr(notice + "\n");
}

}  // namespace tolvane

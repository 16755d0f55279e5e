#pragma once

#include <string>

#include "base/error.h"
#include "json/value.h"

namespace tolvane {

// The process-wide JSON mode, set once by main before any command runs.
extern bool jsonOutput;

// Prints a command's result: `text` in text mode (nothing when empty), `value`
// as indented JSON in JSON mode.
void out(const std::string& text, const json::Value& value);

// Prints the error and ends the process with status 1.
[[noreturn]] void fail(const Error& error);

// Prints a notice on standard error in text mode; nothing in JSON mode.
void info(const std::string& notice);

// Writes bytes to standard output or error; failures are ignored.
void writeStdout(const std::string& bytes);
void writeStderr(const std::string& bytes);

}  // namespace tolvane

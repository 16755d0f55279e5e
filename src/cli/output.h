#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace tolvane {

// Text from outside (the service's words, a path given on the command
// line) as a terminal should show it: every control character (C0 with line
// breaks and tabs, DEL, C1) and every invalid byte written as a visible escape
// (\x1b, \u009b), so that what the service sends cannot move the cursor,
// clear a line or hide what follows. Everything else is as it was.
std::string shownText(std::string_view text);

// Where one standard stream's bytes go: the process's standard output or
// error in a run, a string in tests. Gives the reason when the bytes could
// not all be written.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual Error write(const std::string& bytes) = 0;
};

// How a command speaks to the user, in the run's JSON mode. With the JSON
// mode on, standard output holds JSON only: results and errors as
// documents, notices dropped.
class Output {
 public:
  Output(bool json, Sink& out, Sink& err) : json_(json), out_(out), err_(err) {}

  bool json() const { return json_; }

  // A command's result: `text` in text mode (nothing when empty), `value` as
  // indented JSON in JSON mode. A failed write is kept (see outFailure).
  // Text results, notices and errors have their control characters shown
  // escaped, the line breaks of results and notices excepted (see
  // shownText); JSON has escapes of its own.
  void result(const std::string& text, const json::Value& value) const;

  // A notice on standard error in text mode; nothing in JSON mode.
  void notice(const std::string& text) const;

  // A failure: "error: " and the message on standard error, or a compact
  // {"error": ...} object on standard output in JSON mode; on standard error
  // after all when standard output takes nothing.
  void error(const Error& error) const;

  // Bytes as they are, for what has its own form in each mode. Failed
  // writes to standard output are kept (see outFailure); those to standard
  // error cannot be told anywhere.
  void writeOut(const std::string& bytes) const { (void)keep(out_.write(bytes)); }
  void writeErr(const std::string& bytes) const { (void)err_.write(bytes); }

  // The first write to standard output that failed, or none: a result that
  // did not reach its reader makes the run a failure.
  const Error& outFailure() const { return outFailure_; }

 private:
  Error keep(Error e) const {
    if (e.failed() && !outFailure_.failed()) outFailure_ = e;
    return e;
  }

  bool json_;
  Sink& out_;
  Sink& err_;
  mutable Error outFailure_;
};

}  // namespace tolvane

#pragma once

// Helpers shared by the Windows side: UTF-8 and UTF-16 conversions, the
// system's error texts, and an owned handle.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tolvane::platform::win {

// Invalid UTF-8 becomes U+FFFD; nothing fails.
std::wstring wide(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string utf8(std::wstring_view text);

// The system's text for an error code: lower-cased first letter, without the
// final full stop and line end ("the system cannot find the file specified").
std::string reason(DWORD code);
// "open tolvane.json: the system cannot find the file specified".
Error sysError(const std::string& op, const std::string& path, DWORD code);

// A kernel handle closed when the object goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Seconds since the Unix epoch from a FILETIME.
int64_t unixSeconds(const FILETIME& ft);

// A command line that CommandLineToArgvW (and the C runtime) split back into
// exactly these arguments.
std::wstring commandLine(const std::vector<std::wstring>& args);

// Starts a program with the given command line: nothing is inherited, no
// console window appears, and we never wait for it. Failures are ignored.
void spawnDetached(const std::wstring& exe, std::wstring cmdline);

// The address as rundll32 hands it on: blanks, quotes and control
// characters percent-encoded, so that it stays one word.
std::string browserArgument(const std::string& address);

}  // namespace tolvane::platform::win

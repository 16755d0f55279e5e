#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "cli/output.h"
#include "http/transport.h"
#include "platform/files.h"

namespace tolvane {

// "1.5 KB": a byte count as a short text.
std::string humanBytes(int64_t n);

// SHA-256 of a file's content, as 64 lower-case hexadecimal digits.
Result<std::string> sha256File(const std::string& path);

// The bar line drawn for `done` of `total` bytes, without its leading
// carriage return.
std::string progressLine(int64_t done, int64_t total);

// A file read by the HTTP client while a progress bar is drawn on standard
// error, at most every 200 ms and once at the end. It never hands out more
// than `total` bytes: a file that grew or shrank fails the upload.
class progressReader : public http::BodySource {
 public:
  progressReader(platform::InputFile& r, int64_t total, Clock& clock, const Output& out)
      : r_(r), total_(total), clock_(clock), out_(out) {}
  Result<size_t> read(char* buf, size_t n) override;
  int64_t done() const { return done_; }

 private:
  void draw(bool atEnd);
  platform::InputFile& r_;
  int64_t total_;
  int64_t done_ = 0;
  bool drawn_ = false;
  Clock::time_point last_{};
  bool ended_ = false;
  Clock& clock_;
  const Output& out_;
};

// PUTs a file to a storage address with up to three attempts.
Error putFile(http::Client& uploadClient, const std::string& url,
              const std::map<std::string, std::string>& headers, const std::string& path,
              int64_t size, Clock& clock, const Output& out);

}  // namespace tolvane

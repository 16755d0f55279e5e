#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "cli/output.h"
#include "http/transport.h"
#include "platform/files.h"
#include "publish/progress.h"
#include "publish/retry.h"
#include "publish/storage.h"

namespace tolvane {

// "1.5 KB": a byte count as a short text.
std::string humanBytes(int64_t n);

// SHA-256 of a file's content, as 64 lower-case hexadecimal digits.
Result<std::string> sha256File(const std::string& path);

// A file read by the HTTP client. It never hands out more than `total`
// bytes: a file that grew or shrank fails the upload.
class fileSource : public http::BodySource {
 public:
  fileSource(platform::InputFile& r, int64_t total) : r_(r), total_(total) {}
  Result<size_t> read(char* buf, size_t n) override;
  int64_t done() const { return done_; }

 private:
  platform::InputFile& r_;
  int64_t total_;
  int64_t done_ = 0;
  bool ended_ = false;
};

// The headers of an upload slot as they go out, or the error of a slot
// whose headers would change how the body is framed: a Content-Length other
// than the file's size, Transfer-Encoding, Connection, Upgrade, Expect, or a
// Host other than the address's. The body is always the whole file with its
// exact length.
Result<std::vector<std::pair<std::string, std::string>>> slotHeaders(
    const std::map<std::string, std::string>& headers, const std::string& url, int64_t size);

// Today's storage: the whole file in one PUT, with the declared length and
// the slot's headers, up to three attempts (retry.h), the progress bar on
// standard error (not in JSON mode). An answer of success before the whole
// file was handed to the transport fails the attempt.
class singlePut : public buildStorage {
 public:
  singlePut(http::Client& client, Clock& clock, const Output& out)
      : client_(client), clock_(clock), out_(out) {}
  Error send(const storageSlot& slot, const std::string& path, int64_t size) override;

 private:
  attemptOutcome attempt(const storageSlot& slot,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& path, int64_t size, bool last);
  http::Client& client_;
  Clock& clock_;
  const Output& out_;
};

// One singlePut of a file to a storage address.
Error putFile(http::Client& uploadClient, const std::string& url,
              const std::map<std::string, std::string>& headers, const std::string& path,
              int64_t size, Clock& clock, const Output& out);

}  // namespace tolvane

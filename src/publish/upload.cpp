#include "publish/upload.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "base/utf8.h"
#include "cli/output.h"
#include "platform/platform.h"
#include "publish/sha256.h"

namespace tolvane {

std::string humanBytes(int64_t n) {
  char buf[32];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%" PRId64 " B", n);
    return buf;
  }
  int64_t divisor = 1024, q = n / 1024;
  int index = 0;
  while (q >= 1024) {
    q /= 1024;
    divisor *= 1024;
    ++index;
  }
  std::snprintf(buf, sizeof buf, "%.1f %cB", static_cast<double>(n) / static_cast<double>(divisor),
                "KMGTPE"[index]);
  return buf;
}

Result<std::string> sha256File(const std::string& path) {
  auto file = platform::InputFile::open(path);
  if (file.failed()) return file.error();
  auto sha = Sha256::start();
  if (sha.failed()) return sha.error();
  std::vector<char> buf(1 << 20);
  for (;;) {
    auto got = file->read(buf.data(), buf.size());
    if (got.failed()) return got.error();
    if (*got == 0) break;
    sha->update(buf.data(), *got);
  }
  return sha->hex();
}

Result<size_t> fileSource::read(char* buf, size_t n) {
  if (ended_) return size_t{0};
  const int64_t left = total_ - done_;
  size_t got = 0;
  if (left > 0) {
    auto r = r_.read(buf, static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(n))));
    if (r.failed()) return r.error();
    if (*r == 0) return Error::make(r_.path() + " got shorter while it was uploaded");
    got = *r;
    done_ += static_cast<int64_t>(got);
  }
  if (done_ >= total_) {
    // The transport stops reading at the declared length; make sure the file
    // really ends there.
    char probe;
    auto more = r_.read(&probe, 1);
    if (more.failed()) return more.error();
    if (*more != 0) return Error::make(r_.path() + " grew while it was uploaded");
    ended_ = true;
  }
  return got;
}

Error putFile(http::Client& uploadClient, const std::string& url,
              const std::map<std::string, std::string>& headers, const std::string& path,
              int64_t size, Clock& clock, const Output& out) {
  Error last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto file = platform::InputFile::open(path);
    if (file.failed()) return file.error();
    fileSource source(*file, size);
    progressBar bar(size, clock, platform::stderrIsTerminal(),
                    [&out](const std::string& bytes) { out.writeErr(bytes); });
    http::Request req;
    req.method = "PUT";
    req.url = url;
    req.source = &source;
    req.length = size;
    if (!out.json()) req.sent = [&bar](int64_t sent) { bar.update(sent); };
    // The transport never reads an empty body: check that the file is still
    // empty, and show the bar's one frame.
    if (size == 0) {
      if (auto r = source.read(nullptr, 0); r.failed()) return r.error();
      if (!out.json()) bar.update(0);
    }
    for (const auto& [name, value] : headers) req.setHeader(name, value);
    auto answer = uploadClient.send(req);
    if (!answer.failed() && answer->status < 300) return {};
    last = !answer.failed() ? Error::make("storage returned " + std::to_string(answer->status) +
                                          ": " + std::string(utf8::trimSpace(answer->body)))
                            : answer.error();
    if (attempt < 3) {
      out.notice("\n  retrying (" + std::to_string(attempt) + "/3): " + last.message());
      clock.sleep(std::chrono::seconds(2 * attempt));
    }
  }
  return last;
}

}  // namespace tolvane

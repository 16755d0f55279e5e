#include "publish/upload.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "cli/output.h"
#include "http/answer_text.h"
#include "http/shown_address.h"
#include "http/transport_util.h"
#include "http/url.h"
#include "platform/platform.h"
#include "publish/byte_count.h"
#include "publish/retry.h"

namespace tolvane {

namespace {

// Enough of a storage's answer for its error line, with room for an XML
// error's other elements before <Message>.
constexpr size_t kStorageAnswerLimit = 64 * 1024;

// Whether a Host value names the address's own host (and port, when it
// gives one).
bool hostMatches(const std::string& value, const http::Url& url) {
  auto asked = http::parseUrl(url.scheme + "://" + value + "/");
  if (!asked || !asked->userinfo.empty()) return false;
  return http::iequals(asked->host, url.host) && asked->port == url.port;
}

}  // namespace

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

Result<std::vector<std::pair<std::string, std::string>>> slotHeaders(
    const std::map<std::string, std::string>& headers, const std::string& url, int64_t size) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [name, value] : headers) {
    const std::string v(utf8::trimSpace(value));
    if (http::iequals(name, "Content-Length")) {
      // The body is always the whole file; a length that says otherwise
      // would store a cut or padded build and report success.
      if (v != std::to_string(size))
        return Error::make(
            "refusing the upload slot: its header \"Content-Length\" disagrees "
            "with the file's " +
            std::to_string(size) + " bytes");
      continue;  // the transport sends the same length
    }
    if (http::iequals(name, "Host")) {
      // The address names the storage; a Host naming another would send the
      // build to a site other than the one the address names.
      const auto parsed = http::parseUrl(url);
      if (!parsed || !hostMatches(v, *parsed))
        return Error::make(
            "refusing the upload slot: its header \"Host\" names a host other than its "
            "address's");
      continue;  // the transport sends the address's own
    }
    for (const char* framing : {"Transfer-Encoding", "Connection", "Upgrade", "Expect", "TE",
                                "Trailer", "Keep-Alive", "Proxy-Connection"}) {
      if (http::iequals(name, framing))
        return Error::make("refusing the upload slot: its header \"" + name +
                           "\" would change how the build is sent");
    }
    kept.emplace_back(name, value);
  }
  return kept;
}

namespace {

// A message of the upload as a log may keep it: no address with its query
// (the signature), whatever words the transport or a redirect put in it.
Error shown(const Error& e) {
  if (!e.failed()) return e;
  return Error::make(http::withoutQueries(e.message()));
}

}  // namespace

Error singlePut::send(const storageSlot& slot, const std::string& path, int64_t size) {
  // No header value is ever part of a message: a slot's headers may sign
  // the upload as its query does. A header that would break into extra
  // lines on the wire is never sent.
  for (const auto& [name, value] : slot.headers) {
    if (auto problem = http::headerProblem(name, value))
      return shown(Error::make("refusing the upload slot: " + *problem));
  }
  auto headers = slotHeaders(slot.headers, slot.address, size);
  if (headers.failed()) return shown(headers.error());
  // A proxy setting that is no address fails every attempt alike: said once.
  if (const std::string problem = client_.proxyProblem(slot.address); !problem.empty())
    return shown(Error::make(problem));
  return withRetries(clock_, out_, [&](int, bool last) {
    attemptOutcome outcome = attempt(slot, *headers, path, size, last);
    outcome.error = shown(outcome.error);
    return outcome;
  });
}

attemptOutcome singlePut::attempt(const storageSlot& slot,
                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                  const std::string& path, int64_t size, bool last) {
  auto file = platform::InputFile::open(path);
  if (file.failed()) return {file.error(), true};
  fileSource source(*file, size);
  progressBar bar(size, clock_, platform::stderrIsTerminal(),
                  [this](const std::string& bytes) { out_.writeErr(bytes); });
  http::Request req;
  req.method = "PUT";
  req.url = slot.address;
  req.source = &source;
  req.length = size;
  if (!out_.json()) req.sent = [&bar](int64_t sent) { bar.update(sent); };
  // The transport never reads an empty body: check that the file is still
  // empty, and show the bar's one frame.
  if (size == 0) {
    if (auto r = source.read(nullptr, 0); r.failed()) return {r.error(), true};
    if (!out_.json()) bar.update(0);
  }
  for (const auto& [name, value] : headers) req.setHeader(name, value);
  // Only the first lines of a storage's answer say anything; the rest is
  // left unread, however much the storage sends.
  req.answerLimit = kStorageAnswerLimit;
  req.cutLongAnswer = true;
  auto answer = client_.send(req);
  Error failure;
  if (answer.failed()) {
    failure = answer.error();
  } else if (answer->status >= 300) {
    failure = Error::make("storage returned " + std::to_string(answer->status) + ": " +
                          http::readableAnswer(*answer));
  } else if (source.done() < size) {
    // A storage that says yes before it has the file would have the release
    // point at a cut build.
    failure = Error::make("storage answered " + std::to_string(answer->status) + " after " +
                          humanBytes(source.done()) + " of " + humanBytes(size) +
                          " had been sent; the upload is not complete");
  } else {
    if (!out_.json()) bar.finish();
    return {};
  }
  // The error or the notice that follows starts a line of its own.
  if (last) bar.endLine();
  return {failure, false};
}

Error putFile(http::Client& uploadClient, const std::string& url,
              const std::map<std::string, std::string>& headers, const std::string& path,
              int64_t size, Clock& clock, const Output& out) {
  singlePut storage(uploadClient, clock, out);
  return storage.send(storageSlot{url, headers}, path, size);
}

}  // namespace tolvane

#include <curl/curl.h>

#include <cstring>

#include "base/quote.h"
#include "http/transport.h"
#include "http/transport_util.h"
#include "platform/platform.h"

namespace tolvane::http {
namespace {

constexpr long kUploadReadSize = 1024 * 1024;

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~GlobalInit() { curl_global_cleanup(); }
};

std::string envAny(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    auto v = platform::getEnv(name);
    if (v && !v->empty()) return *v;
  }
  return "";
}

struct UploadState {
  const std::string* body = nullptr;  // an in-memory body, or
  BodySource* source = nullptr;       // a streamed one
  size_t offset = 0;
  Error error;
};

size_t readBody(char* buf, size_t size, size_t nitems, void* userdata) {
  auto* st = static_cast<UploadState*>(userdata);
  const size_t want = size * nitems;
  if (st->body) {
    const std::string& b = *st->body;
    const size_t n = std::min(want, b.size() - st->offset);
    std::memcpy(buf, b.data() + st->offset, n);
    st->offset += n;
    return n;
  }
  if (!st->source) return 0;
  auto got = st->source->read(buf, want);
  if (!got.ok()) {
    st->error = got.error();
    return CURL_READFUNC_ABORT;
  }
  return *got;
}

int seekBody(void* userdata, curl_off_t offset, int origin) {
  auto* st = static_cast<UploadState*>(userdata);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  if (st->source) return st->source->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
  st->offset = 0;
  return CURL_SEEKFUNC_OK;
}

size_t writeBody(char* ptr, size_t size, size_t nmemb, void* userdata) {
  static_cast<std::string*>(userdata)->append(ptr, size * nmemb);
  return size * nmemb;
}

}  // namespace

struct Client::Handle {
  CURL* curl = nullptr;
  Handle() {
    static GlobalInit init;
    curl = curl_easy_init();
  }
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

Client::Client(long timeoutSeconds)
    : handle_(std::make_unique<Handle>()), timeout_(timeoutSeconds) {}
Client::~Client() = default;

Result<Response> Client::send(const Request& req) {
  const auto failure = [&](const std::string& reason) {
    return Error::make(methodWord(req.method) + " " + quote(req.url) + ": " + reason);
  };
  CURL* c = handle_->curl;
  if (!c) return failure("cannot start the HTTP client");
  curl_easy_reset(c);

  char errbuf[CURL_ERROR_SIZE] = {};
  Response resp;
  UploadState upload;
  upload.body = req.body;
  upload.source = req.body ? nullptr : req.source;
  const bool hasBody = req.body || req.source;
  const int64_t length = req.body ? static_cast<int64_t>(req.body->size()) : req.length;

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow_ ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ > 0 ? timeout_ * 1000L : 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &resp.body);

  // Proxies chosen by the request's scheme. libcurl alone ignores the
  // upper-case HTTP_PROXY, which users set as often as the lower-case one.
  const bool https = req.url.rfind("https:", 0) == 0 || req.url.rfind("HTTPS:", 0) == 0;
  const std::string proxy =
      https ? envAny("HTTPS_PROXY", "https_proxy") : envAny("HTTP_PROXY", "http_proxy");
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  const std::string noProxy = envAny("NO_PROXY", "no_proxy");
  if (!noProxy.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());

  // A private certificate authority (a company proxy, our tests).
  if (auto f = platform::getEnv("SSL_CERT_FILE"); f && !f->empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, f->c_str());
  if (auto d = platform::getEnv("SSL_CERT_DIR"); d && !d->empty())
    curl_easy_setopt(c, CURLOPT_CAPATH, d->c_str());

  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(hasBody ? length : 0));
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? length : 0));
    if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (upload.source) {
    // libcurl asks for 64 KiB at a time by default: a big upload goes in
    // fewer, larger reads, each straight from the source into its buffer.
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kUploadReadSize);
  }
  if (req.method != "GET") {
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, seekBody);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &upload);
  }

  // Only the headers the caller sets: no Accept, no Expect: 100-continue, and
  // no form content type that libcurl would add to a bare POST.
  curl_slist* headers = nullptr;
  bool hasContentType = false;
  for (const auto& [name, value] : req.headers) {
    if (iequals(name, "Content-Type")) hasContentType = true;
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  headers = curl_slist_append(headers, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  if (!hasContentType) headers = curl_slist_append(headers, "Content-Type:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

  if (rc != CURLE_OK) {
    if (upload.error)
      return Error::wrap(methodWord(req.method) + " " + quote(req.url) + ": ", upload.error);
    return failure(errbuf[0] ? errbuf : curl_easy_strerror(rc));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  return resp;
}

}  // namespace tolvane::http

// The HTTP(S) transport on libcurl: one request per call, redirects left to
// the shared loop in transport.cpp.

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "http/hop.h"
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

struct UploadState {
  const std::string* body = nullptr;  // an in-memory body, or
  BodySource* source = nullptr;       // a streamed one
  size_t offset = 0;
  Error error;
  const std::function<void(int64_t)>* sent = nullptr;
  curl_off_t reported = 0;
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
  if (got.failed()) {
    st->error = got.error();
    return CURL_READFUNC_ABORT;
  }
  return *got;
}

// libcurl's count of bytes sent moves as the socket takes them, however
// large the reads from the body are.
int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* st = static_cast<UploadState*>(userdata);
  if (st->sent && ulnow != st->reported) {
    st->reported = ulnow;
    (*st->sent)(static_cast<int64_t>(ulnow));
  }
  return 0;
}

size_t writeBody(char* ptr, size_t size, size_t nmemb, void* userdata) {
  static_cast<std::string*>(userdata)->append(ptr, size * nmemb);
  return size * nmemb;
}

// The limit, the proxy and the certificate authority of one request.
void setConnection(CURL* c, const Hop& hop) {
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  const auto left = hop.deadline.remainingMs();
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, left ? static_cast<long>(*left) : 0L);
  // An empty proxy turns off libcurl's own reading of the environment, so
  // that the choice is the one both transports share.
  const std::string proxy = proxyFor(hop.url, platform::getEnv);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  // A private certificate authority (a company proxy, our tests).
  if (auto f = platform::getEnv("SSL_CERT_FILE"); f && !f->empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, f->c_str());
  if (auto d = platform::getEnv("SSL_CERT_DIR"); d && !d->empty())
    curl_easy_setopt(c, CURLOPT_CAPATH, d->c_str());
  if (hop.isWrite()) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
}

// The method and the body. No seek callback: libcurl could then only send a
// body again by rewinding it, which it must never do behind our back.
void setBody(CURL* c, const Hop& hop, UploadState& upload) {
  const auto length = static_cast<curl_off_t>(hop.length);
  if (hop.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (hop.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, length);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, length);
    if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  // libcurl asks for 64 KiB at a time by default: a big upload goes in
  // fewer, larger reads, each straight from the source into its buffer.
  if (upload.source) curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kUploadReadSize);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  if (upload.sent) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &upload);
  }
}

// Only the caller's headers: no Accept, no Expect: 100-continue, and no form
// content type that libcurl would add to a bare POST. "Name;" is how libcurl
// is told to send a header whose value is empty.
curl_slist* headerList(const Hop& hop) {
  curl_slist* list = nullptr;
  bool hasContentType = false;
  for (const auto& [name, value] : hop.headers) {
    if (iequals(name, "Content-Type")) hasContentType = true;
    list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  list = curl_slist_append(list, "Accept:");
  list = curl_slist_append(list, "Expect:");
  if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
  return list;
}

std::string locationOf(CURL* c) {
  curl_header* h = nullptr;
  if (curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return "";
  return h->value ? h->value : "";
}

}  // namespace

struct Connections {
  CURL* curl = nullptr;
  Connections() {
    static GlobalInit init;
    curl = curl_easy_init();
  }
  ~Connections() {
    if (curl) curl_easy_cleanup(curl);
  }
};

Client::Client(long timeoutSeconds)
    : connections_(std::make_unique<Connections>()), timeout_(timeoutSeconds) {}
Client::~Client() = default;

Result<HopAnswer> sendOnce(Connections& connections, const Hop& hop) {
  CURL* c = connections.curl;
  if (!c) return Error::make("cannot start the HTTP client");
  curl_easy_reset(c);

  char errbuf[CURL_ERROR_SIZE] = {};
  HopAnswer answer;
  UploadState upload;
  upload.body = hop.body;
  upload.source = hop.body ? nullptr : hop.source;
  upload.sent = hop.sent;

  curl_easy_setopt(c, CURLOPT_URL, hop.address.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.response.body);
  setConnection(c, hop);
  setBody(c, hop, upload);
  curl_slist* headers = headerList(hop);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

  if (rc != CURLE_OK) {
    if (upload.error.failed()) return Error::wrap("", upload.error);
    return Error::make(errbuf[0] ? errbuf : curl_easy_strerror(rc));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.response.status);
  answer.location = locationOf(c);
  return answer;
}

}  // namespace tolvane::http

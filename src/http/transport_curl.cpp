// The HTTP(S) transport on libcurl: one request per call, redirects left to
// the shared loop in transport.cpp.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "http/hop.h"
#include "http/transport.h"
#include "http/transport_util.h"
#include "http/url.h"
#include "platform/platform.h"

namespace tolvane::http {
namespace {

// Every buffer sent is a round of waiting on the socket, which under Wine
// costs requests to its server: 1 MiB sends a big upload in few rounds. The count of bytes sent may
// move a whole buffer at a time: on a link of 512 KiB/s it may stand for two seconds, and the
// upload's stall limit of a minute then holds down to some 17 KiB/s.
constexpr long kUploadReadSize = 1024 * 1024;

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~GlobalInit() { curl_global_cleanup(); }
};

using SteadyClock = std::chrono::steady_clock;

struct UploadState {
  const std::string* body = nullptr;  // an in-memory body, or
  BodySource* source = nullptr;       // a streamed one
  int64_t length = 0;                 // the length announced
  size_t offset = 0;
  Error error;
  const std::function<void(int64_t)>* sent = nullptr;
  curl_off_t reported = 0;
  // The stall guard: when the counts of bytes last moved.
  std::chrono::milliseconds stall{0};
  curl_off_t moved = -1;
  SteadyClock::time_point movedAt = SteadyClock::now();
  bool stalled = false;
};

// The answer as it arrives: its body up to the limit, its headers and the
// words of its status line.
struct AnswerState {
  Response* response = nullptr;
  size_t limit = kAnswerLimit;
  bool cut = false;  // past the limit, end the answer quietly
  bool overLimit = false;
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
  // A source that ends before the length announced would leave the server
  // waiting for the rest, and the call with it.
  if (*got == 0 && static_cast<int64_t>(st->offset) < st->length) {
    st->error = Error::make("the body ended after " + std::to_string(st->offset) + " of " +
                            std::to_string(st->length) + " bytes");
    return CURL_READFUNC_ABORT;
  }
  st->offset += *got;
  return *got;
}

// libcurl's count of bytes sent moves as the socket takes them, however
// large the reads from the body are. libcurl calls this at least once a
// second while the exchange stands still, which is when the stall guard
// looks at the clock.
int onProgress(void* userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* st = static_cast<UploadState*>(userdata);
  if (st->sent && ulnow != st->reported) {
    st->reported = ulnow;
    (*st->sent)(static_cast<int64_t>(ulnow));
  }
  if (st->stall.count() > 0) {
    const auto now = SteadyClock::now();
    if (dlnow + ulnow != st->moved) {
      st->moved = dlnow + ulnow;
      st->movedAt = now;
    } else if (now - st->movedAt >= st->stall) {
      st->stalled = true;
      return 1;
    }
  }
  return 0;
}

size_t writeBody(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* st = static_cast<AnswerState*>(userdata);
  std::string& body = st->response->body;
  const size_t n = size * nmemb;
  if (body.size() + n <= st->limit) {
    body.append(ptr, n);
    return n;
  }
  // Past the limit: keep what fits, and end the transfer (a short count
  // makes libcurl stop).
  body.append(ptr, st->limit - body.size());
  st->overLimit = true;
  return 0;
}

// One header line of the answer. A new status line (after a 100 Continue
// or a proxy's CONNECT answer) starts the headers afresh.
size_t onHeader(char* buf, size_t size, size_t nitems, void* userdata) {
  auto* st = static_cast<AnswerState*>(userdata);
  const size_t n = size * nitems;
  std::string line(buf, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Response& r = *st->response;
  if (line.rfind("HTTP/", 0) == 0) {
    r.headers.clear();
    const auto code = line.find(' ');
    const auto words = code == std::string::npos ? code : line.find(' ', code + 1);
    r.reason = words == std::string::npos ? "" : line.substr(words + 1);
    return n;
  }
  // A header that runs past the answer's limit is not kept.
  const auto colon = line.find(':');
  if (colon == std::string::npos || line.size() > 8192) return n;
  std::string value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
  r.headers.emplace_back(line.substr(0, colon), value);
  return n;
}

}  // namespace

struct Connections {
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  // The authorities handed to the TLS engine where it reads no system list
  // of its own (Windows), made when the first request needs them.
  std::optional<std::string> authorities;
  bool authoritiesRead = false;
  Connections() {
    static GlobalInit init;
    curl = curl_easy_init();
    multi = curl_multi_init();
  }
  ~Connections() {
    if (multi) curl_multi_cleanup(multi);
    if (curl) curl_easy_cleanup(curl);
  }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
};

namespace {

// Whether a proxy address carries no login of its own.
bool carriesNoLogin(const std::string& proxy) {
  const auto start = proxy.find("://");
  const auto from = start == std::string::npos ? 0 : start + 3;
  const auto end = proxy.find('/', from);
  return proxy.substr(from, end == std::string::npos ? end : end - from).find('@') ==
         std::string::npos;
}

// Whether the engine signs in through the system (SSPI on Windows), so that
// a proxy asking for Negotiate or NTLM gets the user's Windows sign-in.
bool signsInThroughSystem() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_SSPI) != 0;
}

// Which authorities a server's certificate must lead to. Where the TLS
// engine reads the system's list itself (OpenSSL), SSL_CERT_FILE and
// SSL_CERT_DIR replace it, as for every program there. Where it is handed
// the system's store (Windows), a company's authorities live in that store:
// SSL_CERT_FILE adds to it and never takes it away, and a folder cannot be
// read. Revocation is checked where the engine does, but an authority that
// publishes no revocation list (a company proxy's, often) is no reason to
// refuse. Nothing is read for an exchange without TLS.
Error setTrust(CURL* c, Connections& connections, const Hop& hop, const std::string& proxy) {
  const auto env = [&hop](const char* name) -> std::string {
    if (!hop.env) return "";
    return hop.env(name).value_or("");
  };
  curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  const bool httpsProxy = proxy.rfind("https://", 0) == 0;
  if (hop.url.scheme != "https" && !httpsProxy) return {};
  const std::string file = env("SSL_CERT_FILE");
  if (!connections.authoritiesRead) {
    connections.authorities = platform::trustedAuthorities();
    connections.authoritiesRead = true;
    if (connections.authorities && !file.empty()) {
      auto extra = platform::readFile(file);
      if (extra.failed()) {
        connections.authoritiesRead = false;
        return Error::wrap("SSL_CERT_FILE: ", extra.error());
      }
      *connections.authorities += "\n" + *extra;
    }
  }
  if (connections.authorities) {
    curl_blob blob{connections.authorities->data(), connections.authorities->size(),
                   CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(c, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    return {};
  }
  if (!file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, file.c_str());
  if (const std::string dir = env("SSL_CERT_DIR"); !dir.empty())
    curl_easy_setopt(c, CURLOPT_CAPATH, dir.c_str());
  return {};
}

// The limit, the proxy and the certificate authority of one request. A
// setting that keeps the transport's rules (redirects left to our loop, no
// protocol but http and https) must take, or the request is not sent.
Error setConnection(CURL* c, Connections& connections, const Hop& hop, const std::string& proxy) {
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
    return Error::make("the HTTP library cannot be limited to http and https");
  if (curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) != CURLE_OK)
    return Error::make("the HTTP library's own redirects cannot be turned off");
  const auto left = hop.deadline.remainingMs();
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, left ? static_cast<long>(*left) : 0L);
  if (hop.http11Only) curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // The proxy is our choice, told to libcurl whole: an empty one turns off
  // its reading of the proxy variables, an empty exception list its reading
  // of NO_PROXY.
  if (curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str()) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_NOPROXY, "") != CURLE_OK)
    return Error::make("the HTTP library does not take the proxy setting");
  // A login in the proxy's address goes as Basic with the first request.
  // Without one, a proxy that asks for Negotiate or NTLM is answered with
  // the user's own sign-in where the system offers it; nothing is sent
  // before it asks.
  if (!proxy.empty() && carriesNoLogin(proxy) && signsInThroughSystem()) {
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
    curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, ":");
  }
  if (Error e = setTrust(c, connections, hop, proxy); e.failed()) return e;
  if (hop.isWrite()) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  return {};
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
}

// The count of bytes sent and the stall guard.
void setProgress(CURL* c, UploadState& upload) {
  if (!upload.sent && upload.stall.count() <= 0) return;
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &upload);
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

// Schannel offers TLS 1.3 only from Windows 11 and Server 2022 on (and not
// under Wine): a server that takes nothing older fails the handshake with
// words that do not say so.
bool tlsIsSchannel() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && info->ssl_version && std::strstr(info->ssl_version, "Schannel") != nullptr;
}

// Schannel's words for a refused certificate, as the user can act on them.
std::string certificateText(const std::string& text) {
  const auto has = [&text](const char* part) { return text.find(part) != std::string::npos; };
  if (has("CERT_TRUST_IS_UNTRUSTED_ROOT") || has("CERT_TRUST_IS_PARTIAL_CHAIN"))
    return "SSL certificate problem: the certificate's authority is not trusted";
  if (has("match connection hostname")) return "SSL: the certificate does not match the host name";
  if (has("CERT_TRUST_IS_NOT_TIME_VALID"))
    return "SSL certificate problem: the certificate has expired or is not yet valid";
  if (has("CERT_TRUST_IS_REVOKED")) return "SSL certificate problem: the certificate was revoked";
  return "SSL certificate problem: " + text;
}

// Why an exchange failed, in words about what the user can act on.
std::string failureReason(CURL* c, CURLcode rc, const char* errbuf, const std::string& proxy,
                          const UploadState& upload, const AnswerState& answer, const Hop& hop) {
  if (upload.stalled) return stalledText(hop.stall);
  if (answer.overLimit) return answerTooLargeText(answer.limit);
  long connectCode = 0;
  curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  if (!proxy.empty() && connectCode == 407) return proxyRefusedText(proxy);
  const std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  // What libcurl calls running out of memory is an answer header past its
  // limit of 100 KB: nothing else it allocates grows with what a server sends.
  if (rc == CURLE_OUT_OF_MEMORY) return "the server's answer has a header too large to read";
  if (rc == CURLE_PEER_FAILED_VERIFICATION && tlsIsSchannel()) return certificateText(text);
  if (rc == CURLE_SSL_CONNECT_ERROR && tlsIsSchannel())
    return withoutLogins(text) +
           " (if the server accepts TLS 1.3 only: this system's TLS offers it from Windows 11 on)";
  if (!proxy.empty() && (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_PROXY ||
                         (rc == CURLE_OPERATION_TIMEDOUT && connectCode == 0 &&
                          text.find("onnect") != std::string::npos)))
    return proxyUnreachableText(proxy, text);
  return withoutLogins(text);
}

}  // namespace

Client::Client(Duration limit, EnvLookup env)
    : connections_(std::make_unique<Connections>()), timeout_(limit), env_(std::move(env)) {}
Client::~Client() = default;

namespace {

// Runs the transfer to its end, as curl_easy_perform would, but through a
// multi handle of our own, so that the wait between rounds is a select() on
// the sockets libcurl names. libcurl's own wait on Windows re-arms a socket
// event every round: under Wine that costs about twenty calls to its server
// per round, and once sends no longer come back short it sometimes sleeps
// out its whole second after the socket has drained (a push to a slowly
// reading server took minutes instead of seconds).
CURLcode perform(Connections& connections) {
  // As long as curl_easy_perform waits when libcurl names no deadline.
  constexpr long kLongestWait = 1000;
  CURLM* m = connections.multi;
  CURL* c = connections.curl;
  if (!m || curl_multi_add_handle(m, c) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (int running = 1;;) {
    const CURLMcode mc = curl_multi_perform(m, &running);
    if (mc != CURLM_OK) {
      result = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) break;
    long ms = -1;
    curl_multi_timeout(m, &ms);
    if (ms < 0 || ms > kLongestWait) ms = kLongestWait;
    if (ms == 0) continue;
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int highest = -1;
    curl_multi_fdset(m, &readable, &writable, &failed, &highest);
    if (highest < 0) {
      // No socket yet (a name being looked up): libcurl's wait serves.
      curl_multi_poll(m, nullptr, 0, static_cast<int>(ms), nullptr);
      continue;
    }
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
    select(highest + 1, &readable, &writable, &failed, &wait);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  curl_multi_remove_handle(m, c);
  return result;
}

}  // namespace

Result<HopAnswer> sendOnce(Connections& connections, const Hop& hop) {
  CURL* c = connections.curl;
  if (!c) return Error::make("cannot start the HTTP client");
  curl_easy_reset(c);

  char errbuf[CURL_ERROR_SIZE] = {};
  HopAnswer answer;
  UploadState upload;
  upload.body = hop.body;
  upload.source = hop.body ? nullptr : hop.source;
  upload.length = hop.length;
  upload.sent = hop.sent;
  upload.stall = hop.stall;
  AnswerState reading;
  reading.response = &answer.response;
  reading.limit = hop.answerLimit;
  reading.cut = hop.cutLongAnswer;
  const std::string proxy = proxyFor(hop.url, hop.env);

  curl_easy_setopt(c, CURLOPT_URL, hop.address.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reading);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reading);
  if (Error e = setConnection(c, connections, hop, proxy); e.failed()) return e;
  setBody(c, hop, upload);
  setProgress(c, upload);
  curl_slist* headers = headerList(hop);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = perform(connections);
  curl_slist_free_all(headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.response.status);
  // An answer cut at its limit on purpose is an answer; but a success
  // claimed before the whole body went out is not taken for one.
  curl_off_t uploaded = 0;
  curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  const bool cutShort = rc == CURLE_WRITE_ERROR && reading.overLimit && reading.cut &&
                        answer.response.status > 0 &&
                        (answer.response.status >= 300 || uploaded >= hop.length);
  if (rc != CURLE_OK && !cutShort) {
    if (upload.error.failed()) return Error::wrap("", upload.error);
    return Error::make(failureReason(c, rc, errbuf, proxy, upload, reading, hop));
  }
  if (!proxy.empty() && answer.response.status == 407) return Error::make(proxyRefusedText(proxy));
  answer.location = locationOf(c);
  return answer;
}

}  // namespace tolvane::http

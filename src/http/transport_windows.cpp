// The HTTP(S) transport on WinHTTP: one request per call. WinHTTP verifies
// certificates against the system's store by itself; WinHTTP's own redirects
// and proxy settings are off, so that the shared loop in transport.cpp and
// the shared proxy choice apply as on other systems.

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>

#include "base/quote.h"
#include "http/hop.h"
#include "http/transport.h"
#include "http/transport_util.h"
#include "http/url.h"
#include "platform/platform.h"
#include "platform/windows_util.h"

namespace tolvane::http {
namespace {

namespace win = platform::win;

constexpr size_t kChunk = 1024 * 1024;
// Each write is a round of calls into WinHTTP (measured under Wine: about
// 170 us, so 64 KiB writes cost a second per 400 MB, 512 KiB ones a sixth of
// that). The count of bytes sent moves only between writes, so on a slow link
// the writes get smaller until each takes a fraction of a second: at
// 512 KiB/s the bar moves at least once a second (once the socket's buffers
// are full, a 1 MiB write would block for 2 s).
constexpr size_t kWriteStep = kChunk / 2;
constexpr size_t kSmallestWriteStep = 16 * 1024;
// The first write is small, so that a slow link shows progress at once; a
// fast one reaches kWriteStep within a few writes.
constexpr size_t kFirstWriteStep = 256 * 1024;
constexpr auto kSlowWrite = std::chrono::milliseconds(300);
constexpr auto kFastWrite = std::chrono::milliseconds(60);
constexpr DWORD kNoLimitConnectMs = 300 * 1000;

// A WinHTTP handle closed when the object goes.
class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  Internet& operator=(Internet&& other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// What the certificate check reported before the request failed.
struct SecureContext {
  DWORD flags = 0;
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context && info &&
      length >= sizeof(DWORD))
    reinterpret_cast<SecureContext*>(context)->flags |= *static_cast<DWORD*>(info);
}

std::string certificateReason(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA)
    return "SSL certificate problem: the certificate's authority is not trusted";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
    return "SSL: the certificate does not match the host name";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
    return "SSL certificate problem: the certificate has expired or is not yet valid";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED)
    return "SSL certificate problem: the certificate was revoked";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT)
    return "SSL certificate problem: the certificate is invalid";
  return "";
}

// The "user:password" of a proxy address in Basic form.
std::string base64(const std::string& in) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? digits[v & 63] : '=';
  }
  return out;
}

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string winhttpText(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  return text.empty() ? "" : win::utf8(text);
}

// A WinHTTP session for `proxy` ("host:port", or "" for none): a proxy is a
// session's setting (Wine ignores it on single requests).
HINTERNET openSession(const std::wstring& proxy) {
  HINTERNET session = proxy.empty() ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                                    : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                                  proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0);
  if (session) {
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3
      WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
  }
  return session;
}

// The session kept for reading requests through one proxy; it keeps its
// connections for the next request through the same proxy.
class KeptSession {
 public:
  KeptSession() = default;
  KeptSession(const KeptSession&) = delete;
  KeptSession& operator=(const KeptSession&) = delete;
  ~KeptSession() { close(); }

  HINTERNET get(const std::wstring& proxy) {
    if (session_ && proxy == proxy_) return session_;
    close();
    session_ = openSession(proxy);
    proxy_ = proxy;
    return session_;
  }

 private:
  void close() {
    if (session_) WinHttpCloseHandle(session_);
    session_ = nullptr;
  }
  HINTERNET session_ = nullptr;
  std::wstring proxy_;
};

// WinHTTP speaks HTTP/2 only when asked to (WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL),
// which this transport never does: every request, the storage upload's
// included, goes out as HTTP/1.1.

// One request on WinHTTP, in the order of its steps: the session and the
// proxy, the head, the body, the answer.
class Exchange {
 public:
  Exchange(KeptSession& kept, const Hop& hop) : kept_(kept), hop_(hop) {}

  Result<HopAnswer> run();

 private:
  bool openRequest();
  bool sendHead();
  bool sendBody();
  bool readAnswer(HopAnswer& answer);
  std::optional<std::wstring> header(DWORD which);
  bool setTimeouts();
  bool fail(DWORD err);
  void timedOut() { reason_ = hop_.deadline.timedOutText(); }

  KeptSession& kept_;
  const Hop& hop_;
  SecureContext secure_;
  Internet ownSession_;  // a write's session of its own
  Internet connect_;
  Internet request_;
  std::string reason_;
  std::string proxy_;       // the proxy setting used, or ""
  std::string proxyLogin_;  // its "user:password", decoded, or ""
  size_t writeStep_ = kFirstWriteStep;
  Error sourceError_;
};

// Every blocking step gets what is left of the limit, so the exchange as a
// whole keeps to it; the deadline is checked between steps as well.
bool Exchange::setTimeouts() {
  if (hop_.deadline.expired()) {
    timedOut();
    return false;
  }
  // A little slack past the deadline, so that a step that runs out of time
  // has surely passed it (timers are coarse) and is reported as a time-out.
  // Without a deadline, the stall limit bounds each step: a step that
  // moves no byte for that long has stalled.
  auto left = hop_.deadline.remainingMs();
  if (left) *left += 100;
  if (const long long stall = hop_.stall.count(); stall > 0 && (!left || stall < *left))
    left = stall;
  const int ms = left ? static_cast<int>(std::min<long long>(*left, INT_MAX)) : 0;
  WinHttpSetTimeouts(request_.get(), ms, left ? ms : static_cast<int>(kNoLimitConnectMs), ms, ms);
  DWORD responseMs = left ? static_cast<DWORD>(ms) : INFINITE;
  WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs,
                   sizeof responseMs);
  return true;
}

bool Exchange::fail(DWORD err) {
  const Url& url = hop_.url;
  // Past the deadline, whatever broke did so because time ran out. Wine
  // reports a step that ran out of time as the socket's own time-out.
  if (hop_.deadline.expired() || err == WSAETIMEDOUT) err = ERROR_WINHTTP_TIMEOUT;
  const bool proxied = !proxy_.empty();
  switch (err) {
    case ERROR_WINHTTP_TIMEOUT:
      // A step cut short before the deadline ran into the stall limit.
      if (hop_.stall.count() > 0 && !hop_.deadline.expired())
        reason_ = stalledText(hop_.stall);
      else
        timedOut();
      return false;
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      reason_ = "the server's answer has a header too large to read";
      return false;
    case ERROR_WINHTTP_INCORRECT_HANDLE_STATE:  // the body was not sent again after a 407
      if (proxied) {
        reason_ = proxyRefusedText(proxy_);
        return false;
      }
      break;
    default:
      break;
  }
  if (proxied && (err == ERROR_WINHTTP_NAME_NOT_RESOLVED || err == ERROR_WINHTTP_CANNOT_CONNECT)) {
    reason_ = proxyUnreachableText(proxy_, err == ERROR_WINHTTP_NAME_NOT_RESOLVED
                                               ? "could not resolve its host"
                                               : "could not connect");
    return false;
  }
  switch (err) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      reason_ = "Could not resolve host: " + url.host;
      return false;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      reason_ = "Failed to connect to " + url.host + " port " + std::to_string(url.port);
      return false;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:  // what Wine reports for an untrusted certificate
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: {
      reason_ = certificateReason(secure_.flags);
      if (reason_.empty() && err == ERROR_WINHTTP_SECURE_INVALID_CA)
        reason_ = certificateReason(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA);
      if (reason_.empty() && err == ERROR_WINHTTP_SECURE_CERT_CN_INVALID)
        reason_ = certificateReason(WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID);
      if (reason_.empty() && err == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID)
        reason_ = certificateReason(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID);
      if (reason_.empty())
        reason_ = err == ERROR_WINHTTP_SECURE_CHANNEL_ERROR
                      ? "SSL connect error: no secure channel (is the certificate trusted?)"
                      : "SSL connect error: the certificate check failed";
      // Wine's WinHTTP sends no proxy login on an https address's CONNECT
      // and goes on to the handshake after the proxy's 407, which then fails
      // like this: the likelier cause, but one it cannot tell apart.
      if (proxied && !proxyLogin_.empty() && underWine())
        reason_ += "; or the proxy " + withoutLogin(proxy_) +
                   " wants its login, which Wine does not send for https addresses";
      return false;
    }
    case ERROR_WINHTTP_CONNECTION_ERROR:
      reason_ = "Connection closed by the server";
      return false;
    case ERROR_WINHTTP_RESEND_REQUEST:
      // WinHTTP asks for the request to be sent again; a write never is.
      reason_ = "Connection closed by the server before it answered";
      return false;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      reason_ = "Invalid answer from the server";
      return false;
    default: {
      const std::string text = winhttpText(err);
      reason_ = text.empty() ? "WinHTTP error " + std::to_string(err) : text;
      return false;
    }
  }
}

// The session (a write gets one of its own, so that it never goes out on a
// connection kept from an earlier request), the proxy and the request handle.
bool Exchange::openRequest() {
  proxy_ = proxyFor(hop_.url, hop_.env);
  std::wstring proxyName;
  std::optional<Url> proxyUrl;
  if (!proxy_.empty()) {
    proxyUrl = parseProxy(proxy_);
    if (!proxyUrl || proxyUrl->scheme != "http") {
      reason_ = "Unsupported proxy address " + quote(withoutLogin(proxy_)) +
                " (this build takes http:// proxies)";
      return false;
    }
    const bool v6 = proxyUrl->host.find(':') != std::string::npos;
    proxyName = win::wide(v6 ? "[" + proxyUrl->host + "]" : proxyUrl->host) + L":" +
                std::to_wstring(proxyUrl->port);
  }
  HINTERNET session;
  if (hop_.isWrite()) {
    ownSession_ = Internet(openSession(proxyName));
    session = ownSession_.get();
  } else {
    session = kept_.get(proxyName);
  }
  if (!session) return fail(GetLastError());
  connect_ = Internet(WinHttpConnect(session, win::wide(hop_.url.host).c_str(),
                                     static_cast<INTERNET_PORT>(hop_.url.port), 0));
  if (!connect_) return fail(GetLastError());
  request_ = Internet(WinHttpOpenRequest(connect_.get(), win::wide(hop_.method).c_str(),
                                         win::wide(hop_.url.target).c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         hop_.url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!request_) return fail(GetLastError());
  HINTERNET r = request_.get();

  // Redirects are ours to follow; no cookies, and never the user's Windows
  // sign-in offered to a server.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  if (!WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
    // Left on, WinHTTP's redirects would bypass the rule for writes.
    reason_ = "WinHTTP's own redirects cannot be turned off (error " +
              std::to_string(GetLastError()) + ")";
    return false;
  }
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(r, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

  if (proxyUrl && !proxyUrl->userinfo.empty()) {
    const Login login = splitLogin(proxyUrl->userinfo);
    proxyLogin_ = login.user + ":" + login.password;
    std::wstring user = win::wide(login.user);
    std::wstring pass = win::wide(login.password);
    WinHttpSetOption(r, WINHTTP_OPTION_PROXY_USERNAME, user.data(),
                     static_cast<DWORD>(user.size()));
    WinHttpSetOption(r, WINHTTP_OPTION_PROXY_PASSWORD, pass.data(),
                     static_cast<DWORD>(pass.size()));
    // Sent up front: a body is never sent a second time after a 407, and
    // the CONNECT of an https address must carry the login already.
    WinHttpSetCredentials(r, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                          pass.c_str(), nullptr);
  }

  WinHttpSetStatusCallback(r, onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure_);
  WinHttpSetOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  return true;
}

// Only the caller's headers, plus the length of a body. WinHTTP writes the
// length it is given, but its count ends at 4 GiB; past that, and for an
// empty body (a count of 0 means "none given"), our own header carries it.
bool Exchange::sendHead() {
  std::wstring head;
  for (const auto& [name, value] : hop_.headers) head += win::wide(name + ": " + value) + L"\r\n";
  // A request for an http address goes to the proxy itself: its login goes
  // with it from the first byte, so that a body is never needed twice.
  // (The CONNECT of an https address carries the credentials set above.)
  if (!proxyLogin_.empty() && hop_.url.scheme == "http")
    head += L"Proxy-Authorization: Basic " + win::wide(base64(proxyLogin_)) + L"\r\n";
  DWORD total = WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH;
  if (hop_.hasBody() || hop_.isWrite()) {
    if (hop_.length > 0 && static_cast<uint64_t>(hop_.length) <= 0xFFFFFFFFull)
      total = static_cast<DWORD>(hop_.length);
    else
      head += L"Content-Length: " + std::to_wstring(hop_.length) + L"\r\n";
  }
  if (!setTimeouts()) return false;
  if (!WinHttpSendRequest(request_.get(),
                          head.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : head.c_str(),
                          static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, total, 0))
    return fail(GetLastError());
  return true;
}

bool Exchange::sendBody() {
  if (!hop_.hasBody()) return true;
  std::string buf;
  int64_t sent = 0;
  while (sent < hop_.length) {
    const char* data;
    size_t n;
    if (hop_.body) {
      data = hop_.body->data() + sent;
      n = static_cast<size_t>(std::min<int64_t>(hop_.length - sent, kChunk));
    } else {
      buf.resize(kChunk);
      auto got = hop_.source->read(
          buf.data(), static_cast<size_t>(std::min<int64_t>(hop_.length - sent, kChunk)));
      if (got.failed()) {
        sourceError_ = got.error();
        return false;
      }
      if (*got == 0) {
        reason_ = "the body ended after " + std::to_string(sent) + " of " +
                  std::to_string(hop_.length) + " bytes";
        return false;
      }
      data = buf.data();
      n = *got;
    }
    size_t done = 0;
    while (done < n) {
      if (!setTimeouts()) return false;
      DWORD wrote = 0;
      const auto step = static_cast<DWORD>(std::min(n - done, writeStep_));
      const auto started = std::chrono::steady_clock::now();
      if (!WinHttpWriteData(request_.get(), data + done, step, &wrote)) return fail(GetLastError());
      const auto took = std::chrono::steady_clock::now() - started;
      if (took > kSlowWrite && writeStep_ > kSmallestWriteStep) writeStep_ /= 2;
      if (took < kFastWrite && writeStep_ < kWriteStep && step == writeStep_) writeStep_ *= 2;
      done += wrote;
      if (hop_.sent) (*hop_.sent)(sent + static_cast<int64_t>(done));
    }
    sent += static_cast<int64_t>(n);
  }
  return true;
}

// The header lines of an answer, after its status line.
void readHeaders(const std::string& raw, Response& response) {
  size_t pos = raw.find("\r\n");
  while (pos != std::string::npos && pos + 2 < raw.size()) {
    const size_t start = pos + 2;
    pos = raw.find("\r\n", start);
    const std::string line = raw.substr(start, pos == std::string::npos ? pos : pos - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    response.headers.emplace_back(line.substr(0, colon), value);
  }
}

std::optional<std::wstring> Exchange::header(DWORD which) {
  HINTERNET r = request_.get();
  DWORD bytes = 0;
  WinHttpQueryHeaders(r, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(r, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(bytes / sizeof(wchar_t));
  return value;
}

bool Exchange::readAnswer(HopAnswer& answer) {
  HINTERNET r = request_.get();
  if (!setTimeouts()) return false;
  if (!WinHttpReceiveResponse(r, nullptr)) return fail(GetLastError());

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(GetLastError());
  answer.response.status = static_cast<long>(status);
  if (!proxy_.empty() && status == 407) {
    reason_ = proxyRefusedText(proxy_);
    return false;
  }
  if (auto loc = header(WINHTTP_QUERY_LOCATION)) answer.location = win::utf8(*loc);
  if (auto text = header(WINHTTP_QUERY_STATUS_TEXT)) answer.response.reason = win::utf8(*text);
  if (auto raw = header(WINHTTP_QUERY_RAW_HEADERS_CRLF))
    readHeaders(win::utf8(*raw), answer.response);
  std::optional<uint64_t> expected;
  if (auto cl = header(WINHTTP_QUERY_CONTENT_LENGTH)) {
    const std::string text = win::utf8(*cl);
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
      expected = std::strtoull(text.c_str(), nullptr, 10);
  }

  // Asking what has arrived, then reading just that, never blocks past the
  // limit on an answer that trickles in.
  std::string& body = answer.response.body;
  std::string buf;
  for (;;) {
    if (!setTimeouts()) return false;
    DWORD available = 0, got = 0;
    bool ok = WinHttpQueryDataAvailable(r, &available);
    if (ok && available > 0) {
      buf.resize(std::min<DWORD>(available, 1 << 20));
      ok = WinHttpReadData(r, buf.data(), static_cast<DWORD>(buf.size()), &got);
    }
    if (!ok) {
      const DWORD err = GetLastError();
      // (Wine reports a read that ran out of time as the socket's own
      // time-out: the server stood still, it did not close.)
      if (!hop_.deadline.expired() && expected && body.size() < *expected &&
          err != ERROR_WINHTTP_TIMEOUT && err != WSAETIMEDOUT)
        break;  // the server closed the connection early
      return fail(err);
    }
    if (got == 0) break;
    if (body.size() + got > hop_.answerLimit) {
      body.append(buf.data(), hop_.answerLimit - body.size());
      // What is past the limit is left unread; the connection goes with
      // the request handle.
      if (hop_.cutLongAnswer) return true;
      reason_ = answerTooLargeText(hop_.answerLimit);
      return false;
    }
    body.append(buf.data(), got);
  }
  if (expected && body.size() < *expected) {
    reason_ = "transfer closed with " + std::to_string(*expected - body.size()) +
              " bytes remaining to read";
    return false;
  }
  return true;
}

Result<HopAnswer> Exchange::run() {
  HopAnswer answer;
  if (openRequest() && sendHead() && sendBody() && readAnswer(answer)) return answer;
  if (sourceError_.failed()) return Error::wrap("", sourceError_);
  return Error::make(reason_);
}

}  // namespace

struct Connections {
  KeptSession kept;
};

Client::Client(Duration limit, EnvLookup env)
    : connections_(std::make_unique<Connections>()), timeout_(limit), env_(std::move(env)) {}
Client::~Client() = default;

Result<HopAnswer> sendOnce(Connections& connections, const Hop& hop) {
  Exchange exchange(connections.kept, hop);
  return exchange.run();
}

}  // namespace tolvane::http

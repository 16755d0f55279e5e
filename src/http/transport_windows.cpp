// The HTTP(S) transport on WinHTTP. WinHTTP verifies certificates against the
// system's store by itself; redirects and proxies are handled here, so that
// they follow the same rules as on other systems: at most 10 redirects, the
// proxy variables of the environment, and the same failure messages.

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>

#include "base/quote.h"
#include "http/transport.h"
#include "http/transport_util.h"
#include "http/url.h"
#include "platform/platform.h"
#include "platform/windows_util.h"

namespace tolvane::http {
namespace {

using SteadyClock = std::chrono::steady_clock;
namespace win = platform::win;

constexpr int kMaxRedirects = 10;
constexpr size_t kChunk = 1024 * 1024;
constexpr DWORD kNoLimitConnectMs = 300 * 1000;

// A WinHTTP handle closed when the object goes.
class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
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

// WinHTTP sessions, one per proxy: a proxy is a session's setting (Wine
// ignores it on single requests), and a session keeps its connections for
// the next request through the same proxy.
class Sessions {
 public:
  Sessions() = default;
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;
  ~Sessions() { close(); }

  // The session for `proxy` ("host:port", or "" for none); null on failure.
  HINTERNET get(const std::wstring& proxy) {
    if (session_ && proxy == proxy_) return session_;
    close();
    session_ = proxy.empty() ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                             : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                           WINHTTP_NO_PROXY_BYPASS, 0);
    proxy_ = proxy;
    if (session_) {
      DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
      if (!WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                            sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3
        WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
      }
    }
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

// One exchange, redirects included, with its deadline.
class Exchange {
 public:
  Exchange(Sessions& sessions, long timeoutSeconds)
      : sessions_(sessions), start_(SteadyClock::now()), timeoutMs_(timeoutSeconds * 1000L) {}

  // Why the last step failed, in words.
  std::string reason;
  // The body source's own error, when reading it failed.
  Error sourceError;

  // One request without following redirects; fills status, location and the
  // body. False on a transport failure (see reason).
  bool once(const Url& url, const std::string& method,
            const std::vector<std::pair<std::string, std::string>>& headers,
            const std::string* body, BodySource* source, int64_t length, bool hasBody,
            Response& resp, std::string& location);

 private:
  // Milliseconds left, at least 1; nullopt without a limit.
  std::optional<DWORD> remaining() const;
  bool expired() const;
  void timedOut();
  bool setTimeouts(HINTERNET request);
  bool fail(DWORD err, const Url& url, const SecureContext& secure);

  Sessions& sessions_;
  SteadyClock::time_point start_;
  long timeoutMs_;
};

std::optional<DWORD> Exchange::remaining() const {
  if (timeoutMs_ <= 0) return std::nullopt;
  const auto used =
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count();
  return static_cast<DWORD>(std::clamp<long long>(timeoutMs_ - used, 1, INT_MAX));
}

bool Exchange::expired() const {
  return timeoutMs_ > 0 && SteadyClock::now() - start_ >= std::chrono::milliseconds(timeoutMs_);
}

void Exchange::timedOut() {
  const auto used =
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count();
  reason = "Operation timed out after " + std::to_string(used) + " milliseconds";
}

// Every blocking step gets what is left of the limit, so the exchange as a
// whole keeps to it; the deadline is checked between steps as well.
bool Exchange::setTimeouts(HINTERNET request) {
  if (expired()) {
    timedOut();
    return false;
  }
  // A little slack past the deadline, so that a step that runs out of time
  // has surely passed it (timers are coarse) and is reported as a time-out.
  const auto left = remaining();
  const int ms = left ? static_cast<int>(std::min<DWORD>(*left, INT_MAX - 100) + 100) : 0;
  WinHttpSetTimeouts(request, ms, left ? ms : static_cast<int>(kNoLimitConnectMs), ms, ms);
  DWORD responseMs = left ? static_cast<DWORD>(ms) : INFINITE;
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs,
                   sizeof responseMs);
  return true;
}

bool Exchange::fail(DWORD err, const Url& url, const SecureContext& secure) {
  // Past the deadline, whatever broke did so because time ran out.
  if (expired()) err = ERROR_WINHTTP_TIMEOUT;
  switch (err) {
    case ERROR_WINHTTP_TIMEOUT:
      timedOut();
      return false;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      reason = "Could not resolve host: " + url.host;
      return false;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      reason = "Failed to connect to " + url.host + " port " + std::to_string(url.port);
      return false;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:  // what Wine reports for an untrusted certificate
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: {
      reason = certificateReason(secure.flags);
      if (reason.empty() && err == ERROR_WINHTTP_SECURE_INVALID_CA)
        reason = certificateReason(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA);
      if (reason.empty() && err == ERROR_WINHTTP_SECURE_CERT_CN_INVALID)
        reason = certificateReason(WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID);
      if (reason.empty() && err == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID)
        reason = certificateReason(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID);
      if (reason.empty())
        reason = err == ERROR_WINHTTP_SECURE_CHANNEL_ERROR
                     ? "SSL connect error: no secure channel (is the certificate trusted?)"
                     : "SSL connect error: the certificate check failed";
      return false;
    }
    case ERROR_WINHTTP_CONNECTION_ERROR:
      reason = "Connection closed by the server";
      return false;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      reason = "Invalid answer from the server";
      return false;
    default: {
      const std::string text = winhttpText(err);
      reason = text.empty() ? "WinHTTP error " + std::to_string(err) : text;
      return false;
    }
  }
}

bool Exchange::once(const Url& url, const std::string& method,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::string* body, BodySource* source, int64_t length, bool hasBody,
                    Response& resp, std::string& location) {
  SecureContext secure;
  const std::string proxy = proxyFor(url, platform::getEnv);
  std::wstring proxyName;
  std::optional<Url> proxyUrl;
  if (!proxy.empty()) {
    proxyUrl = parseUrl(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy);
    if (!proxyUrl || proxyUrl->scheme != "http") {
      reason = "Unsupported proxy address " + quote(proxy);
      return false;
    }
    const bool v6 = proxyUrl->host.find(':') != std::string::npos;
    proxyName = win::wide(v6 ? "[" + proxyUrl->host + "]" : proxyUrl->host) + L":" +
                std::to_wstring(proxyUrl->port);
  }
  HINTERNET session = sessions_.get(proxyName);
  if (!session) return fail(GetLastError(), url, secure);
  Internet connect(WinHttpConnect(session, win::wide(url.host).c_str(),
                                  static_cast<INTERNET_PORT>(url.port), 0));
  if (!connect) return fail(GetLastError(), url, secure);
  Internet request(WinHttpOpenRequest(connect.get(), win::wide(method).c_str(),
                                      win::wide(url.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return fail(GetLastError(), url, secure);
  HINTERNET r = request.get();

  // Redirects are ours to follow; no cookies, and never the user's Windows
  // sign-in offered to a server.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(r, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

  if (proxyUrl && !proxyUrl->userinfo.empty()) {
    const auto colon = proxyUrl->userinfo.find(':');
    std::wstring user = win::wide(proxyUrl->userinfo.substr(0, colon));
    std::wstring pass =
        colon == std::string::npos ? L"" : win::wide(proxyUrl->userinfo.substr(colon + 1));
    WinHttpSetOption(r, WINHTTP_OPTION_PROXY_USERNAME, user.data(),
                     static_cast<DWORD>(user.size()));
    WinHttpSetOption(r, WINHTTP_OPTION_PROXY_PASSWORD, pass.data(),
                     static_cast<DWORD>(pass.size()));
  }

  WinHttpSetStatusCallback(r, onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure);
  WinHttpSetOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);

  // Only the caller's headers, plus the length of a body. WinHTTP writes the
  // length it is given, but its count ends at 4 GiB; past that, and for an
  // empty body (a count of 0 means "none given"), our own header carries it.
  std::wstring head;
  for (const auto& [name, value] : headers) head += win::wide(name + ": " + value) + L"\r\n";
  DWORD total = WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH;
  if (hasBody || (method != "GET" && method != "HEAD")) {
    if (length > 0 && static_cast<uint64_t>(length) <= 0xFFFFFFFFull)
      total = static_cast<DWORD>(length);
    else
      head += L"Content-Length: " + std::to_wstring(length) + L"\r\n";
  }

  if (!setTimeouts(r)) return false;
  if (!WinHttpSendRequest(r, head.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : head.c_str(),
                          static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, total, 0))
    return fail(GetLastError(), url, secure);

  if (hasBody) {
    std::string buf;
    int64_t sent = 0;
    while (sent < length) {
      const char* data;
      size_t n;
      if (body) {
        data = body->data() + sent;
        n = static_cast<size_t>(std::min<int64_t>(length - sent, kChunk));
      } else {
        buf.resize(kChunk);
        auto got =
            source->read(buf.data(), static_cast<size_t>(std::min<int64_t>(length - sent, kChunk)));
        if (!got.ok()) {
          sourceError = got.error();
          return false;
        }
        if (*got == 0) {
          reason = "the body ended after " + std::to_string(sent) + " of " +
                   std::to_string(length) + " bytes";
          return false;
        }
        data = buf.data();
        n = *got;
      }
      size_t done = 0;
      while (done < n) {
        if (!setTimeouts(r)) return false;
        DWORD wrote = 0;
        if (!WinHttpWriteData(r, data + done, static_cast<DWORD>(n - done), &wrote))
          return fail(GetLastError(), url, secure);
        done += wrote;
      }
      sent += static_cast<int64_t>(n);
    }
  }

  if (!setTimeouts(r)) return false;
  if (!WinHttpReceiveResponse(r, nullptr)) return fail(GetLastError(), url, secure);

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(GetLastError(), url, secure);
  resp.status = static_cast<long>(status);

  const auto header = [&](DWORD which) -> std::optional<std::wstring> {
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
  };
  location.clear();
  if (auto loc = header(WINHTTP_QUERY_LOCATION)) location = win::utf8(*loc);
  std::optional<uint64_t> expected;
  if (auto cl = header(WINHTTP_QUERY_CONTENT_LENGTH)) {
    const std::string text = win::utf8(*cl);
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
      expected = std::strtoull(text.c_str(), nullptr, 10);
  }

  // Asking what has arrived, then reading just that, never blocks past the
  // limit on an answer that trickles in.
  resp.body.clear();
  std::string buf;
  for (;;) {
    if (!setTimeouts(r)) return false;
    DWORD available = 0, got = 0;
    bool ok = WinHttpQueryDataAvailable(r, &available);
    if (ok && available > 0) {
      buf.resize(std::min<DWORD>(available, 1 << 20));
      ok = WinHttpReadData(r, buf.data(), static_cast<DWORD>(buf.size()), &got);
    }
    if (!ok) {
      const DWORD err = GetLastError();
      if (!expired() && expected && resp.body.size() < *expected && err != ERROR_WINHTTP_TIMEOUT)
        break;  // the server closed the connection early
      return fail(err, url, secure);
    }
    if (got == 0) break;
    resp.body.append(buf.data(), got);
  }
  if (expected && resp.body.size() < *expected) {
    reason = "transfer closed with " + std::to_string(*expected - resp.body.size()) +
             " bytes remaining to read";
    return false;
  }
  return true;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct Client::Handle {
  Sessions sessions;
};

Client::Client(long timeoutSeconds)
    : handle_(std::make_unique<Handle>()), timeout_(timeoutSeconds) {}
Client::~Client() = default;

Result<Response> Client::send(const Request& req) {
  const std::string prefix = methodWord(req.method) + " " + quote(req.url) + ": ";
  const auto failure = [&](const std::string& reason) { return Error::make(prefix + reason); };
  auto url = parseUrl(req.url);
  if (!url) return failure("URL rejected: not an http or https address");
  std::string method = req.method;
  auto headers = req.headers;
  const std::string* body = req.body;
  BodySource* source = req.body ? nullptr : req.source;
  bool hasBody = req.body || req.source;
  int64_t length = req.body ? static_cast<int64_t>(req.body->size()) : req.length;
  if (!hasBody) length = 0;

  Exchange exchange(handle_->sessions, timeout_);
  for (int redirects = 0;; ++redirects) {
    Response resp;
    std::string location;
    if (!exchange.once(*url, method, headers, body, source, length, hasBody, resp, location)) {
      if (exchange.sourceError) return Error::wrap(prefix, exchange.sourceError);
      return failure(exchange.reason);
    }
    if (!follow_ || !isRedirect(resp.status) || location.empty()) return resp;
    if (redirects == kMaxRedirects)
      return failure("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");

    auto next = parseUrl(resolveLocation(*url, location));
    if (!next) return failure("redirect to an unsupported address " + quote(location));
    // A 303, and a 301 or 302 after a POST, turn into a GET without a body,
    // as browsers do; other redirects repeat the request as it was.
    if ((resp.status == 303 && method != "HEAD") ||
        ((resp.status == 301 || resp.status == 302) && method == "POST")) {
      method = "GET";
      body = nullptr;
      source = nullptr;
      hasBody = false;
      length = 0;
      std::erase_if(headers, [](const auto& h) { return iequals(h.first, "Content-Type"); });
    } else if (source && !source->rewind()) {
      return failure("necessary data rewind wasn't possible");
    }
    // Credentials meant for one host never go to another.
    if (next->origin() != url->origin())
      std::erase_if(headers, [](const auto& h) { return iequals(h.first, "Authorization"); });
    url = std::move(next);
  }
}

}  // namespace tolvane::http

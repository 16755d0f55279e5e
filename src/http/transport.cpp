#include "http/transport.h"

#include <algorithm>
#include <cctype>

#include "base/hex.h"
#include "base/quote.h"
#include "http/hop.h"
#include "http/transport_util.h"
#include "http/url.h"

namespace tolvane::http {
namespace {

constexpr int kMaxRedirects = 10;

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Headers that say how the body is framed or the connection used: the
// transport sets them from the body it sends, and a caller's value could
// only contradict it.
bool isFramingHeader(const std::string& name) {
  for (const char* h : {"Content-Length", "Transfer-Encoding", "Connection", "Upgrade", "Expect",
                        "Host", "TE", "Trailer", "Keep-Alive", "Proxy-Connection"})
    if (iequals(name, h)) return true;
  return false;
}

bool isForbiddenInAddress(unsigned char c) {
  return c <= 0x20 || c >= 0x7F ||
         std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string methodWord(const std::string& method) {
  std::string w;
  for (size_t i = 0; i < method.size(); ++i) {
    w += static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(method[i]))
                                  : std::tolower(static_cast<unsigned char>(method[i])));
  }
  return w;
}

void Request::setHeader(const std::string& name, const std::string& value) {
  for (auto& h : headers) {
    if (iequals(h.first, name)) {
      h = {name, value};
      return;
    }
  }
  headers.emplace_back(name, value);
}

std::string Response::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return "";
}

std::optional<std::string> headerProblem(const std::string& name, const std::string& value) {
  if (name.empty()) return "header without a name";
  if (!std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(c); }))
    return "header name " + quote(name) + " holds a character a header name cannot hold";
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      return "header " + quote(name) + " holds a line break or another control character";
  }
  return std::nullopt;
}

std::string escapeAddress(const std::string& address) {
  std::string out;
  out.reserve(address.size());
  for (const char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (!isForbiddenInAddress(c)) {
      out += ch;
      continue;
    }
    out += '%' + hexUpper(&c, 1);
  }
  return out;
}

long long Deadline::elapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count();
}

std::optional<long long> Deadline::remainingMs() const {
  if (!limited()) return std::nullopt;
  return std::max<long long>(limitMs_ - elapsedMs(), 1);
}

bool Deadline::expired() const { return limited() && elapsedMs() >= limitMs_; }

std::string Deadline::timedOutText() const {
  return "Operation timed out after " + std::to_string(elapsedMs()) + " milliseconds";
}

std::string secondsText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
  while (text.back() == '0') text.pop_back();
  return text + " s";
}

std::string stalledText(std::chrono::milliseconds limit) {
  return "the server stopped responding: no data moved for " + secondsText(limit);
}

std::string answerTooLargeText(size_t limit) {
  return "the answer is larger than " + std::to_string(limit >> 20) + " MiB";
}

std::string proxyRefusedText(const std::string& proxy) {
  const auto parsed = parseProxy(proxy);
  const std::string shown = withoutLogin(proxy);
  if (parsed && !parsed->userinfo.empty()) return "proxy " + shown + " refused the login (407)";
  return "proxy " + shown +
         " asks for a login (407); give it in the proxy address: http://user:password@host:port";
}

std::string proxyUnreachableText(const std::string& proxy, const std::string& reason) {
  return "cannot reach the proxy " + withoutLogin(proxy) + ": " + withoutLogins(reason);
}

std::string withoutLogins(const std::string& text) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const auto scheme = text.find("://", pos);
    if (scheme == std::string::npos) break;
    const size_t start = scheme + 3;
    size_t end = text.find_first_of("/?# \t'\"", start);
    if (end == std::string::npos) end = text.size();
    const auto at = text.rfind('@', end - (end > start ? 1 : 0));
    out += text.substr(pos, start - pos);
    pos = at != std::string::npos && at >= start && at < end ? at + 1 : start;
  }
  return out + text.substr(pos);
}

std::string Client::proxyProblem(const std::string& address) const {
  const auto url = parseUrl(escapeAddress(address));
  return url ? http::proxyProblem(*url, env_) : "";
}

Result<Response> Client::send(const Request& req) {
  // What the caller asked for names every failure, a redirect loop's too;
  // a login in the address is never printed.
  const std::string asked = escapeAddress(req.url);
  const std::string askedMethod = req.method;
  std::string address = asked;
  std::string method = req.method;
  const auto failure = [&](const std::string& reason) {
    return Error::make(methodWord(method) + " " + quote(withoutLogin(address)) + ": " + reason);
  };
  auto url = parseUrl(address);
  if (!url) return failure("URL rejected: not an http or https address");

  std::vector<std::pair<std::string, std::string>> headers;
  bool hasBody = req.body || req.source;
  for (const auto& [name, value] : req.headers) {
    if (auto problem = headerProblem(name, value)) return failure(*problem);
    if (isFramingHeader(name))
      return failure("header " + quote(name) + " is set by the transport, not by the caller");
    if (!hasBody && iequals(name, "Content-Type")) continue;  // it would describe nothing
    headers.emplace_back(name, value);
  }

  Deadline deadline(timeout_);
  BodySource* source = req.body ? nullptr : req.source;
  const std::string* body = req.body;
  for (int redirects = 0;; ++redirects) {
    // The proxy is chosen here, by one rule set for every system; a setting
    // that cannot be used is said once, as what it is.
    if (const std::string problem = http::proxyProblem(*url, env_); !problem.empty())
      return failure(problem);
    const Hop hop{*url,
                  address,
                  method,
                  headers,
                  body,
                  source,
                  body ? static_cast<int64_t>(body->size()) : (hasBody ? req.length : 0),
                  req.sent ? &req.sent : nullptr,
                  deadline,
                  stall_,
                  env_,
                  http11Only_,
                  req.answerLimit,
                  req.cutLongAnswer};
    auto answer = sendOnce(*connections_, hop);
    if (answer.failed())
      return Error::wrap(methodWord(method) + " " + quote(withoutLogin(address)) + ": ",
                         answer.error());
    const long status = answer->response.status;
    if (!follow_ || !isRedirect(status) || answer->location.empty())
      return std::move(answer->response);
    if (redirects == kMaxRedirects)
      return Error::make(methodWord(askedMethod) + " " + quote(withoutLogin(asked)) +
                         ": Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");

    const std::string nextAddress = escapeAddress(resolveLocation(*url, answer->location));
    auto next = parseUrl(nextAddress);
    if (!next)
      return failure("redirect to an unsupported address " + quote(withoutLogin(answer->location)));
    if (hop.isWrite() && status == 303) {
      // The write was done; the answer to it is fetched from where the
      // server points, with a GET and without the body.
      method = "GET";
      body = nullptr;
      source = nullptr;
      hasBody = false;
      std::erase_if(headers, [](const auto& h) { return iequals(h.first, "Content-Type"); });
    } else if (hop.isWrite() && status != 307 && status != 308) {
      // Following would turn the change into a GET (or drop its body) and
      // report success for something that never happened.
      return failure("the server answered " + std::to_string(status) + " with a redirect to " +
                     quote(withoutLogin(nextAddress)) + "; the " + method +
                     " was not sent there (is the address right?)");
    }
    if (source && !source->rewind()) return failure("necessary data rewind wasn't possible");
    // Credentials meant for one host never go to another.
    if (next->origin() != url->origin())
      std::erase_if(headers, [](const auto& h) { return iequals(h.first, "Authorization"); });
    address = nextAddress;
    url = std::move(next);
  }
}

}  // namespace tolvane::http

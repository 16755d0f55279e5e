#include "http/transport.h"

#include <algorithm>
#include <cctype>

#include "base/hex.h"
#include "base/quote.h"
#include "http/hop.h"
#include "http/transport_util.h"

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

Result<Response> Client::send(const Request& req) {
  std::string address = escapeAddress(req.url);
  std::string method = req.method;
  const auto failure = [&](const std::string& reason) {
    return Error::make(methodWord(method) + " " + quote(address) + ": " + reason);
  };
  auto url = parseUrl(address);
  if (!url) return failure("URL rejected: not an http or https address");

  std::vector<std::pair<std::string, std::string>> headers;
  const bool hasBody = req.body || req.source;
  for (const auto& [name, value] : req.headers) {
    if (auto problem = headerProblem(name, value)) return failure(*problem);
    if (!hasBody && iequals(name, "Content-Type")) continue;  // it would describe nothing
    headers.emplace_back(name, value);
  }

  Deadline deadline(timeout_);
  BodySource* source = req.body ? nullptr : req.source;
  for (int redirects = 0;; ++redirects) {
    const Hop hop{*url,
                  address,
                  method,
                  headers,
                  req.body,
                  source,
                  req.body ? static_cast<int64_t>(req.body->size()) : (hasBody ? req.length : 0),
                  req.sent ? &req.sent : nullptr,
                  deadline};
    auto answer = sendOnce(*connections_, hop);
    if (answer.failed())
      return Error::wrap(methodWord(method) + " " + quote(address) + ": ", answer.error());
    const long status = answer->response.status;
    if (!follow_ || !isRedirect(status) || answer->location.empty())
      return std::move(answer->response);
    if (redirects == kMaxRedirects)
      return failure("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");

    const std::string nextAddress = escapeAddress(resolveLocation(*url, answer->location));
    auto next = parseUrl(nextAddress);
    if (!next) return failure("redirect to an unsupported address " + quote(answer->location));
    if (hop.isWrite() && status != 307 && status != 308) {
      // Following would turn the change into a GET (or drop its body) and
      // report success for something that never happened.
      return failure("the server answered " + std::to_string(status) + " with a redirect to " +
                     quote(nextAddress) + "; the " + method +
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

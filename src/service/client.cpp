#include "service/client.h"

#include "base/hex.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "http/answer_text.h"
#include "http/transport_util.h"
#include "http/url.h"

namespace tolvane {

Error decodeRespWith(const http::Response& answer, const BodyDecoder* into) {
  // A 1xx is no final answer, so it is no success either.
  if (answer.status >= 200 && answer.status < 300) {
    if (!into || answer.body.empty()) return {};
    return (*into)(answer.body);
  }
  apiError err;
  (void)json::read(answer.body, err);  // a body that is no JSON object says nothing
  err.Status = static_cast<int>(answer.status);
  // An error page (a proxy's, a gateway's) becomes one readable line.
  if (err.Message.empty() && err.Code.empty())
    err.Message = "HTTP " + std::to_string(answer.status) + ": " + http::readableBody(answer.body);
  return apiFailure(std::move(err));
}

Result<std::string> slugPath(const std::string& before, const std::string& slug,
                             const std::string& after) {
  if (slug.empty() || slug == "." || slug == "..")
    return Error::make("game " + quote(slug) + " is not a game's slug");
  std::string path = before;
  for (const char ch : slug) {
    const auto b = static_cast<unsigned char>(ch);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '_' || b == '.' || b == '~';
    path += plain ? std::string(1, ch) : '%' + hexUpper(&b, 1);
  }
  return path + after;
}

Error client::needAuth() const {
  if (!token_.empty()) return {};
  return Error::make("not signed in: run `tolvane login` (or set TOLVANE_TOKEN)");
}

namespace {

// A name or address that never leaves the machine.
bool isLoopback(const std::string& name) {
  const std::string host = utf8::asciiLower(name);
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal numbers.
  if (!host.starts_with("127.")) return false;
  int parts = 2;  // "127" and the one after its dot
  size_t digits = 0;
  for (size_t i = 4; i < host.size(); ++i) {
    if (host[i] == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (host[i] >= '0' && host[i] <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}

}  // namespace

Error client::checkApi() const {
  const auto shown = [this] { return quote(http::withoutLogin(api_)); };
  const bool https = http::iequals(api_.substr(0, 8), "https://");
  if (!https && !http::iequals(api_.substr(0, 7), "http://")) {
    // Without a scheme some HTTP libraries guess plain http, and the token
    // would travel in the clear.
    return Error::make("API address " + shown() +
                       " must start with https:// (or http:// for a local service)");
  }
  if (https || token_.empty() || isLocal()) return {};
  return Error::make("refusing to send the sign-in token over plain http to " + shown() +
                     ": anyone on the way could read it; use https:// (plain http is only for "
                     "a service on this machine)");
}

bool client::isLocal() const {
  const auto url = http::parseUrl(http::escapeAddress(api_));
  return url && isLoopback(url->host);
}

Error client::checkSignIn() const {
  if (Error e = checkApi(); e.failed()) return e;
  if (http::iequals(api_.substr(0, 8), "https://") || isLocal()) return {};
  // Anyone on the way (a proxy, the network) reads plain http: a token the
  // service hands out that way is no secret any more.
  return Error::make("refusing to sign in over plain http to " + quote(http::withoutLogin(api_)) +
                     ": anyone on the way could read the token; use https:// (plain http is "
                     "only for a service on this machine)");
}

namespace {

// The client's time limit, replaced for one call and put back after it.
class LimitFor {
 public:
  LimitFor(http::Client& http, client::Limit limit) : http_(http), old_(http.timeout()) {
    if (limit) http_.setTimeout(*limit);
  }
  ~LimitFor() { http_.setTimeout(old_); }
  LimitFor(const LimitFor&) = delete;
  LimitFor& operator=(const LimitFor&) = delete;

 private:
  http::Client& http_;
  http::Client::Duration old_;
};

}  // namespace

Result<http::Response> client::sendBytes(const std::string& method, const std::string& path,
                                         const std::string* body, const std::string& contentType,
                                         Limit limit) {
  if (Error e = checkApi(); e.failed()) return e;
  http::Request req;
  req.method = method;
  req.url = api_ + path;
  req.body = body;
  req.setHeader("User-Agent", std::string("tolvane-cli/") + appVersion);
  if (body) req.setHeader("Content-Type", contentType);
  if (!token_.empty()) req.setHeader("Authorization", "Bearer " + token_);
  const LimitFor scoped(http_, limit);
  return http_.send(req);
}

Result<http::Response> client::send(const std::string& method, const std::string& path,
                                    const std::optional<json::Value>& body, Limit limit) {
  if (!body) return sendBytes(method, path, nullptr, "", limit);
  const std::string encoded = json::compact(*body);
  return sendBytes(method, path, &encoded, "application/json", limit);
}

}  // namespace tolvane

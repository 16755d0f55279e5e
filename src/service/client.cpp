#include "service/client.h"

#include "base/quote.h"
#include "base/utf8.h"
#include "http/answer_text.h"
#include "http/transport_util.h"
#include "http/url.h"

namespace tolvane {

Error decodeRespWith(const http::Response& answer, const BodyDecoder* into) {
  if (answer.status < 300) {
    if (!into || answer.body.empty()) return {};
    return (*into)(answer.body);
  }
  apiError err;
  err.Status = static_cast<int>(answer.status);
  (void)json::read(answer.body, err);  // a body that is no JSON object says nothing
  // An error page (a proxy's, a gateway's) becomes one readable line.
  if (err.Message.empty() && err.Code.empty())
    err.Message = "HTTP " + std::to_string(answer.status) + ": " + http::readableBody(answer.body);
  return Error::api(std::move(err));
}

Error client::needAuth() const {
  if (!token.empty()) return {};
  return Error::make("not signed in: run `tolvane login` (or set TOLVANE_TOKEN)");
}

void client::setHeaders(http::Request& req, const std::string& contentType) const {
  req.setHeader("User-Agent", std::string("tolvane-cli/") + appVersion);
  if (!contentType.empty()) req.setHeader("Content-Type", contentType);
  if (!token.empty()) req.setHeader("Authorization", "Bearer " + token);
}

Error client::checkApi() const {
  if (http::iequals(api.substr(0, 8), "https://") || http::iequals(api.substr(0, 7), "http://"))
    return {};
  // Without a scheme some HTTP libraries guess plain http, and the token
  // would travel in the clear.
  return Error::make("API address " + quote(http::withoutLogin(api)) +
                     " must start with https:// (or http:// for a local service)");
}

Result<http::Response> client::send(const std::string& method, const std::string& path,
                                    const std::optional<json::Value>& body) {
  if (Error e = checkApi(); e.failed()) return e;
  std::string encoded;
  http::Request req;
  req.method = method;
  req.url = api + path;
  if (body) {
    encoded = json::compact(*body);
    req.body = &encoded;
  }
  setHeaders(req, body ? "application/json" : "");
  return http.send(req);
}

}  // namespace tolvane

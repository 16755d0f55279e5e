#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/error.h"
#include "http/transport.h"
#include "json/record.h"
#include "service/build_info.h"
#include "service/records.h"

namespace tolvane {

// Fills a record from a successful answer's body.
using BodyDecoder = std::function<Error(std::string_view body)>;

// Reads an HTTP answer: a status below 300 decodes the body into `into` (when
// given and the body is not empty); any other status becomes an apiError.
Error decodeRespWith(const http::Response& answer, const BodyDecoder* into);

template <class T>
Error decodeResp(const http::Response& answer, T* out) {
  if (!out) return decodeRespWith(answer, nullptr);
  const BodyDecoder into = [out](std::string_view body) { return json::read(body, *out); };
  return decodeRespWith(answer, &into);
}

// How long the program waits on the network. The entry keeps the defaults;
// tests shorten them so that no test waits a minute.
struct NetLimits {
  // An API call, whole.
  std::chrono::milliseconds api = std::chrono::seconds(60);
  // The release request, which makes the service check every build.
  std::chrono::milliseconds release = std::chrono::seconds(300);
  // A storage upload has no limit over the whole: a big build on a slow link
  // takes its time. It fails when no byte moves either way for this long.
  std::chrono::milliseconds storageStall = std::chrono::seconds(60);
};

// The one service client of a run.
class client {
 public:
  // `env` names the proxies and a private certificate authority.
  client(std::string token, std::string api, std::string user, std::chrono::milliseconds limit,
         EnvLookup env = {})
      : token(std::move(token)),
        api(std::move(api)),
        user(std::move(user)),
        http(limit, std::move(env)) {}

  std::string token;
  std::string api;
  std::string user;
  http::Client http;

  // An error unless the client holds a token.
  Error needAuth() const;

  // One API call: `body` is sent as compact JSON when given; a successful
  // answer is read into `out` when given.
  template <class T>
  Error doRequest(const std::string& method, const std::string& path,
                  const std::optional<json::Value>& body, T* out) {
    auto answer = send(method, path, body);
    if (answer.failed()) return answer.error();
    return decodeResp(*answer, out);
  }
  // The same, with the caller reading a successful answer's body its own way
  // (leniently, say); `into` may be null.
  Error doRequestWith(const std::string& method, const std::string& path,
                      const std::optional<json::Value>& body, const BodyDecoder* into) {
    auto answer = send(method, path, body);
    if (answer.failed()) return answer.error();
    return decodeRespWith(*answer, into);
  }
  Error doRequest(const std::string& method, const std::string& path,
                  const std::optional<json::Value>& body = std::nullopt) {
    return doRequest<json::Value>(method, path, body, nullptr);
  }

  // An error unless the API base starts with http:// or https://.
  Error checkApi() const;

  // The headers every API request carries; `contentType` is set when a body
  // goes out.
  void setHeaders(http::Request& req, const std::string& contentType) const;

 private:
  // One call whose answer is handed back undecoded.
  Result<http::Response> send(const std::string& method, const std::string& path,
                              const std::optional<json::Value>& body);
};

}  // namespace tolvane

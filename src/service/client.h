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

// Reads an HTTP answer: a 2xx status decodes the body into `into` (when
// given and the body is not empty); any other status becomes an apiError.
Error decodeRespWith(const http::Response& answer, const BodyDecoder* into);

template <class T>
Error decodeResp(const http::Response& answer, T* out) {
  if (!out) return decodeRespWith(answer, nullptr);
  const BodyDecoder into = [out](std::string_view body) { return json::read(body, *out); };
  return decodeRespWith(answer, &into);
}

// `before` + slug + `after`: the slug, from a manifest, a flag or the
// service, goes in as one path segment, percent-encoded so that none of its
// characters ("/", "?", "#", "%") can change which address is asked. "." and
// ".." (which would climb the path) and an empty slug are refused.
Result<std::string> slugPath(const std::string& before, const std::string& slug,
                             const std::string& after = "");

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

// The one service client of a run. What it holds (the sign-in, the API base,
// the HTTP client) is its own: commands read it, and change the sign-in only
// through signIn and signOut.
class client {
 public:
  using Limit = std::optional<std::chrono::milliseconds>;

  // `env` names the proxies and a private certificate authority; `limit` is
  // each call's time limit unless the call names its own.
  client(std::string token, std::string api, std::string user, std::chrono::milliseconds limit,
         EnvLookup env = {})
      : token_(std::move(token)),
        api_(std::move(api)),
        user_(std::move(user)),
        http_(limit, std::move(env)) {}

  const std::string& token() const { return token_; }
  const std::string& api() const { return api_; }
  const std::string& user() const { return user_; }

  // From now on the calls speak for this sign-in, or for nobody.
  void signIn(std::string token, std::string user) {
    token_ = std::move(token);
    user_ = std::move(user);
  }
  void signOut() { signIn("", ""); }

  // An error unless the client holds a token.
  Error needAuth() const;

  // One API call: `body` is sent as compact JSON when given; a successful
  // answer is read into `out` when given. `limit` replaces the client's time
  // limit for this call alone.
  template <class T>
  Error doRequest(const std::string& method, const std::string& path,
                  const std::optional<json::Value>& body, T* out, Limit limit = std::nullopt) {
    auto answer = send(method, path, body, limit);
    if (answer.failed()) return answer.error();
    return decodeResp(*answer, out);
  }
  // The same, with the caller reading a successful answer's body its own way
  // (leniently, say); `into` may be null.
  Error doRequestWith(const std::string& method, const std::string& path,
                      const std::optional<json::Value>& body, const BodyDecoder* into,
                      Limit limit = std::nullopt) {
    auto answer = send(method, path, body, limit);
    if (answer.failed()) return answer.error();
    return decodeRespWith(*answer, into);
  }
  Error doRequest(const std::string& method, const std::string& path,
                  const std::optional<json::Value>& body = std::nullopt) {
    return doRequest<json::Value>(method, path, body, nullptr);
  }

  // A POST of a form already encoded (a multipart upload): `body` goes out
  // as it is, with `contentType`; the answer is read as every other one.
  template <class T>
  Error postForm(const std::string& path, const std::string& body, const std::string& contentType,
                 T* out) {
    auto answer = sendBytes("POST", path, &body, contentType, std::nullopt);
    if (answer.failed()) return answer.error();
    return decodeResp(*answer, out);
  }

  // An error unless the API base can carry this client's requests: it starts
  // with http:// or https://, and a token goes in the clear to no other
  // machine.
  Error checkApi() const;
  // The same for a sign-in, which brings a token back: plain http only to
  // this machine, whether or not the client holds a token yet.
  Error checkSignIn() const;

 private:
  // One call whose answer is handed back undecoded.
  Result<http::Response> send(const std::string& method, const std::string& path,
                              const std::optional<json::Value>& body, Limit limit);
  Result<http::Response> sendBytes(const std::string& method, const std::string& path,
                                   const std::string* body, const std::string& contentType,
                                   Limit limit);

  // Whether the API base names this machine (a loopback address).
  bool isLocal() const;

  std::string token_;
  std::string api_;
  std::string user_;
  http::Client http_;
};

}  // namespace tolvane

// Proxy settings and NO_PROXY lists: any setting is read as a proxy address
// or refused, any list is matched against any host, and the choice for a
// request agrees with the rules: a covered host goes direct, a problem is
// only said of a proxy that would be used, and a warning names its entry.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "fields.h"
#include "http/url.h"

namespace http = tolvane::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::fields(data, size, 3);
  const std::string &setting = f[0], &list = f[1], &host = f[2];

  if (auto proxy = http::parseProxy(setting)) {
    if (proxy->host.empty() || proxy->port < 1 || proxy->port > 65535) std::abort();
    (void)http::splitLogin(proxy->userinfo);
  }

  const std::map<std::string, std::string> vars = {
      {"HTTPS_PROXY", setting}, {"http_proxy", setting}, {"NO_PROXY", list}};
  const tolvane::EnvLookup env = [&vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  const bool covered = http::noProxyCovers(list, host);
  for (const char* address : {"https://target.test/x", "http://target.test/x"}) {
    auto url = http::parseUrl(address);
    url->host = host;
    const std::string chosen = http::proxyFor(*url, env);
    if (covered && !chosen.empty()) std::abort();
    if (!http::proxyProblem(*url, env).empty() && chosen.empty()) std::abort();
  }
  for (const std::string& warning : http::noProxyWarnings(env)) {
    if (setting.empty() || warning.rfind("warning: NO_PROXY entry \"", 0) != 0) std::abort();
  }
  return 0;
}

#include "http/url.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tolvane::http {
namespace {

std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string envAny(const EnvGet& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    auto v = env(name);
    if (v && !v->empty()) return *v;
  }
  return "";
}

// Removes "." and ".." segments from an absolute path.
std::string normalise(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i + 1);
    if (j == std::string::npos) j = path.size();
    const std::string seg = path.substr(i, j - i);  // "/name"
    if (seg == "/.") {
      if (j == path.size()) out += '/';
    } else if (seg == "/..") {
      const auto cut = out.find_last_of('/');
      out.erase(cut == std::string::npos ? 0 : cut);
      if (j == path.size()) out += '/';
    } else {
      out += seg;
    }
    i = j;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::string Url::origin() const {
  const bool v6 = host.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<Url> parseUrl(const std::string& address) {
  const auto colon = address.find("://");
  if (colon == std::string::npos) return std::nullopt;
  Url u;
  u.scheme = lower(address.substr(0, colon));
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  const size_t start = colon + 3;
  size_t end = address.find_first_of("/?#", start);
  if (end == std::string::npos) end = address.size();
  std::string authority = address.substr(start, end - start);
  if (const auto at = authority.rfind('@'); at != std::string::npos) {
    u.userinfo = authority.substr(0, at);
    authority.erase(0, at + 1);
  }
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    u.host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto c = authority.rfind(':');
    u.host = authority.substr(0, c);
    if (c != std::string::npos) port = authority.substr(c + 1);
  }
  if (u.host.empty()) return std::nullopt;
  u.port = u.scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    u.port = std::atoi(port.c_str());
    if (u.port < 1 || u.port > 65535) return std::nullopt;
  }
  std::string target = address.substr(end);
  if (const auto hash = target.find('#'); hash != std::string::npos) target.erase(hash);
  if (target.empty() || target[0] != '/') target = "/" + target;
  u.target = target;
  return u;
}

std::string resolveLocation(const Url& base, const std::string& location) {
  const std::string loc = trim(location);
  const auto scheme = loc.find("://");
  if (scheme != std::string::npos && loc.find_first_of("/?#") > scheme) return loc;
  const bool v6 = base.host.find(':') != std::string::npos;
  const bool defaultPort = base.port == (base.scheme == "https" ? 443 : 80);
  const std::string authority = (v6 ? "[" + base.host + "]" : base.host) +
                                (defaultPort ? "" : ":" + std::to_string(base.port));
  if (loc.rfind("//", 0) == 0) return base.scheme + ":" + loc;
  const std::string prefix = base.scheme + "://" + authority;
  if (loc.empty()) return prefix + base.target;
  if (loc[0] == '/')
    return prefix + normalise(loc.substr(0, loc.find_first_of("?#"))) +
           loc.substr(std::min(loc.size(), loc.find_first_of("?#")));
  std::string path = base.target.substr(0, base.target.find('?'));
  if (loc[0] == '?') return prefix + path + loc;
  if (loc[0] == '#') return prefix + base.target;
  path = path.substr(0, path.find_last_of('/') + 1);
  const auto q = loc.find_first_of("?#");
  return prefix + normalise(path + loc.substr(0, q)) +
         (q == std::string::npos ? "" : loc.substr(q));
}

bool noProxyCovers(const std::string& list, const std::string& host) {
  const std::string h = lower(host);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = lower(trim(list.substr(start, end - start)));
    start = end + 1;
    if (entry == "*") return true;
    if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
      entry = entry.substr(1, entry.size() - 2);
    if (entry.empty()) continue;
    if (h == entry) return true;
    if (h.size() > entry.size() && h.compare(h.size() - entry.size(), entry.size(), entry) == 0 &&
        h[h.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string proxyFor(const Url& url, const EnvGet& env) {
  const std::string proxy = url.scheme == "https" ? envAny(env, "HTTPS_PROXY", "https_proxy")
                                                  : envAny(env, "HTTP_PROXY", "http_proxy");
  if (proxy.empty()) return "";
  if (noProxyCovers(envAny(env, "NO_PROXY", "no_proxy"), url.host)) return "";
  return proxy;
}

}  // namespace tolvane::http

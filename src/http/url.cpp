#include "http/url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/quote.h"
#include "base/utf8.h"

namespace tolvane::http {
namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The variable that names a value, and the value: the upper-case name
// before the lower-case one.
std::pair<std::string, std::string> envAny(const EnvGet& env, const char* upper,
                                           const char* lower) {
  if (!env) return {};
  for (const char* name : {upper, lower}) {
    auto v = env(name);
    if (v && !v->empty()) return {name, *v};
  }
  return {};
}

std::pair<std::string, std::string> proxySetting(const Url& url, const EnvGet& env) {
  return url.scheme == "https" ? envAny(env, "HTTPS_PROXY", "https_proxy")
                               : envAny(env, "HTTP_PROXY", "http_proxy");
}

// An IPv4 address in dotted form, four decimal parts.
std::optional<std::array<uint8_t, 16>> parseIpv4(const std::string& s) {
  std::array<uint8_t, 16> out{};
  out[10] = out[11] = 0xFF;  // as an IPv4-mapped IPv6 address
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = part < 3 ? s.find('.', pos) : s.size();
    if (end == std::string::npos || end == pos || end - pos > 3) return std::nullopt;
    int v = 0;
    for (size_t i = pos; i < end; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    if (v > 255) return std::nullopt;
    out[12 + part] = static_cast<uint8_t>(v);
    pos = end + 1;
  }
  return out;
}

// An IPv6 address, "::" and a trailing dotted IPv4 part included.
std::optional<std::array<uint8_t, 16>> parseIpv6(const std::string& s) {
  if (s.find(':') == std::string::npos) return std::nullopt;
  std::vector<uint16_t> head, tail;
  bool gap = false;
  std::vector<uint16_t>* into = &head;
  size_t pos = 0;
  if (s.rfind("::", 0) == 0) {
    gap = true;
    into = &tail;
    pos = 2;
  }
  while (pos < s.size()) {
    size_t end = s.find(':', pos);
    if (end == std::string::npos) end = s.size();
    const std::string group = s.substr(pos, end - pos);
    if (group.find('.') != std::string::npos && end == s.size()) {
      auto v4 = parseIpv4(group);
      if (!v4) return std::nullopt;
      into->push_back(static_cast<uint16_t>((*v4)[12] << 8 | (*v4)[13]));
      into->push_back(static_cast<uint16_t>((*v4)[14] << 8 | (*v4)[15]));
      break;
    }
    if (group.empty() || group.size() > 4 ||
        group.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return std::nullopt;
    into->push_back(static_cast<uint16_t>(std::stoul(group, nullptr, 16)));
    if (end == s.size()) break;
    if (end + 1 < s.size() && s[end + 1] == ':') {
      if (gap) return std::nullopt;
      gap = true;
      into = &tail;
      pos = end + 2;
    } else {
      if (end + 1 == s.size()) return std::nullopt;
      pos = end + 1;
    }
  }
  const size_t groups = head.size() + tail.size();
  if (gap ? groups > 7 : groups != 8) return std::nullopt;
  head.resize(8 - tail.size(), 0);
  head.insert(head.end(), tail.begin(), tail.end());
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<uint8_t>(head[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(head[i] & 0xFF);
  }
  return out;
}

std::optional<std::array<uint8_t, 16>> parseIp(const std::string& s) {
  if (auto v4 = parseIpv4(s)) return v4;
  return parseIpv6(s);
}

// Whether the address lies in the range: `bits` leading bits of `net`.
bool inRange(const std::array<uint8_t, 16>& addr, const std::array<uint8_t, 16>& net, int bits) {
  for (int i = 0; i < bits; ++i) {
    const int byte = i / 8, mask = 0x80 >> (i % 8);
    if ((addr[byte] & mask) != (net[byte] & mask)) return false;
  }
  return true;
}

// One NO_PROXY entry as it is matched: every host, a name and the names
// below it, an address range, or an entry that matches nothing, with why.
struct NoProxyEntry {
  enum class Kind { skip, all, name, range, unusable } kind = Kind::skip;
  std::string name;  // a name without its leading ".", or the range's text
  std::array<uint8_t, 16> net{};
  int bits = 128;
  std::string problem;
};

NoProxyEntry unusable(std::string problem) {
  NoProxyEntry e;
  e.kind = NoProxyEntry::Kind::unusable;
  e.problem = std::move(problem);
  return e;
}

const char* const kPortProblem =
    "it names a port, and only hosts are matched (write the host alone)";

NoProxyEntry readNoProxyEntry(const std::string& raw) {
  std::string entry = utf8::asciiLower(trim(raw));
  NoProxyEntry e;
  if (entry.empty()) return e;
  if (entry == "*") {
    e.kind = NoProxyEntry::Kind::all;
    return e;
  }
  // A list in the Windows settings' form reads as one entry that no host is.
  if (entry.find(';') != std::string::npos)
    return unusable("entries are separated by commas, not \";\"");
  // "*.example.org" is how Windows users write ".example.org".
  if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
  if (entry.find('*') != std::string::npos)
    return unusable("\"*\" is understood alone or as a leading \"*.\" only");
  if (entry.find("://") != std::string::npos) return unusable("write the host name alone");
  if (entry[0] == '.') entry.erase(0, 1);
  if (entry.size() > 2 && entry.front() == '[') {
    const auto close = entry.find(']');
    if (close != std::string::npos) {
      const std::string rest = entry.substr(close + 1);
      if (!rest.empty() && rest[0] == ':') return unusable(kPortProblem);
      entry = entry.substr(1, close - 1) + rest;
    }
  }
  if (entry.empty()) return e;
  const auto slash = entry.find('/');
  const std::string base = entry.substr(0, slash);
  if (auto net = parseIp(base)) {
    e.kind = NoProxyEntry::Kind::range;
    e.name = entry;
    e.net = *net;
    if (slash != std::string::npos) {
      const std::string len = entry.substr(slash + 1);
      const int offset = parseIpv4(base) ? 96 : 0;
      if (len.empty() || len.size() > 3 ||
          len.find_first_not_of("0123456789") != std::string::npos || std::stoi(len) + offset > 128)
        return unusable("it is not an address range");
      e.bits = std::stoi(len) + offset;
    }
    return e;
  }
  if (slash != std::string::npos) return unusable("write the host name alone");
  if (entry.find(':') != std::string::npos) return unusable(kPortProblem);
  e.kind = NoProxyEntry::Kind::name;
  e.name = entry;
  return e;
}

// Calls `each` with every entry of a comma-separated NO_PROXY list, in
// order, with the text it was read from; stops when `each` says so.
template <class F>
void forEachNoProxyEntry(const std::string& list, F each) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string raw = list.substr(start, end - start);
    start = end + 1;
    if (!each(readNoProxyEntry(raw), raw)) return;
  }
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
  u.scheme = utf8::asciiLower(address.substr(0, colon));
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
    // Brackets hold an IPv6 address, which has colons and no bracket.
    if (u.host.find(':') == std::string::npos || u.host.find('[') != std::string::npos)
      return std::nullopt;
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto c = authority.rfind(':');
    u.host = authority.substr(0, c);
    if (c != std::string::npos) port = authority.substr(c + 1);
    // Colons and brackets belong to an IPv6 address in brackets only; a
    // host holding them could not be written back as the same address.
    if (u.host.find_first_of(":[]") != std::string::npos) return std::nullopt;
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
  const std::string h = utf8::asciiLower(host);
  const auto addr = parseIp(h);
  bool covered = false;
  forEachNoProxyEntry(list, [&](const NoProxyEntry& e, const std::string&) {
    switch (e.kind) {
      case NoProxyEntry::Kind::all:
        covered = true;
        break;
      case NoProxyEntry::Kind::range:
        covered = addr && inRange(*addr, e.net, e.bits);
        break;
      case NoProxyEntry::Kind::name:
        covered = h == e.name || (h.size() > e.name.size() &&
                                  h.compare(h.size() - e.name.size(), e.name.size(), e.name) == 0 &&
                                  h[h.size() - e.name.size() - 1] == '.');
        break;
      default:
        break;
    }
    return !covered;
  });
  return covered;
}

std::vector<std::string> noProxyWarnings(const EnvGet& env) {
  // Without a proxy the list decides nothing.
  if (envAny(env, "HTTPS_PROXY", "https_proxy").second.empty() &&
      envAny(env, "HTTP_PROXY", "http_proxy").second.empty())
    return {};
  const auto setting = envAny(env, "NO_PROXY", "no_proxy");
  const std::string& name = setting.first;
  std::vector<std::string> warnings, named;
  forEachNoProxyEntry(setting.second, [&](const NoProxyEntry& e, const std::string& raw) {
    const std::string text = trim(raw);
    if (e.kind == NoProxyEntry::Kind::unusable &&
        std::find(named.begin(), named.end(), text) == named.end()) {
      named.push_back(text);
      warnings.push_back("warning: " + name + " entry " + quote(text) +
                         " is not used: " + e.problem);
    }
    return true;
  });
  return warnings;
}

std::string proxyFor(const Url& url, const EnvGet& env) {
  const std::string proxy = proxySetting(url, env).second;
  if (proxy.empty()) return "";
  if (noProxyCovers(envAny(env, "NO_PROXY", "no_proxy").second, url.host)) return "";
  return proxy;
}

std::optional<Url> parseProxy(const std::string& setting) {
  const std::string text = trim(setting);
  const auto scheme = text.find("://");
  const std::string kind =
      scheme == std::string::npos ? "http" : utf8::asciiLower(text.substr(0, scheme));
  if (kind != "http" && kind != "https" && kind != "socks4" && kind != "socks4a" &&
      kind != "socks5" && kind != "socks5h")
    return std::nullopt;
  // Read as an http address for its parts, then given back its own scheme.
  const std::string rest = scheme == std::string::npos ? text : text.substr(scheme + 3);
  if (rest.find_first_of("?#") != std::string::npos) return std::nullopt;
  auto url = parseUrl((kind == "https" ? "https://" : "http://") + rest);
  if (!url || url->target != "/") return std::nullopt;
  url->scheme = kind;
  return url;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int hi = i + 2 < text.size() && text[i] == '%' ? hexDigit(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

Login splitLogin(const std::string& userinfo) {
  const auto colon = userinfo.find(':');
  if (colon == std::string::npos) return {percentDecoded(userinfo), ""};
  return {percentDecoded(userinfo.substr(0, colon)), percentDecoded(userinfo.substr(colon + 1))};
}

std::string proxyProblem(const Url& url, const EnvGet& env) {
  const auto [name, value] = proxySetting(url, env);
  if (value.empty() || proxyFor(url, env).empty() || parseProxy(value)) return "";
  return name + " " + quote(withoutLogin(trim(value))) +
         " is not a proxy address (expected http://host:port)";
}

std::string withoutLogin(const std::string& address) {
  const auto scheme = address.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = std::min(address.size(), address.find_first_of("/?#", start));
  const auto at = address.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return address;
  return address.substr(0, start) + address.substr(at + 1);
}

}  // namespace tolvane::http

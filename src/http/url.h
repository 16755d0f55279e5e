#pragma once

// The pieces of a web address that a transport needs, the resolution of a
// redirect's Location, and the choice of a proxy from the environment, done
// by hand where the system's HTTP library leaves them to us.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"

namespace tolvane::http {

struct Url {
  std::string scheme;    // lower case: "http" or "https"
  std::string userinfo;  // "user:password", or empty
  std::string host;      // without brackets for IPv6
  int port = 0;          // the scheme's default when none is given
  std::string target;    // path and query, starting with "/"

  std::string origin() const;  // "https://host:port", for comparing hosts
};

// Parses an absolute http or https address; nullopt for anything else. The
// fragment is dropped.
std::optional<Url> parseUrl(const std::string& address);

// The address a Location value leads to from `base` (absolute, without a
// scheme, an absolute path or a relative one).
std::string resolveLocation(const Url& base, const std::string& location);

using EnvGet = EnvLookup;

// The address without its login ("https://user:pass@host/x" becomes
// "https://host/x"): the only form of an address the program prints.
std::string withoutLogin(const std::string& address);

// Whether NO_PROXY's comma-separated list covers the host: "*" covers all,
// a name covers itself and the names below it (".example.org",
// "*.example.org" and "example.org" alike), letter case aside; an IP address
// covers itself and a range in CIDR form ("10.0.0.0/8", "fe80::/10") the
// addresses in it. An entry with a port, a ";" list, another "*" pattern or
// a scheme covers nothing.
bool noProxyCovers(const std::string& list, const std::string& host);

// One warning for each distinct NO_PROXY entry that covers nothing, saying
// why, when a proxy variable is set (without one the list decides nothing).
// For the caller to show once per run.
std::vector<std::string> noProxyWarnings(const EnvGet& env);

// The proxy the environment names for the address ("" for none):
// HTTPS_PROXY for https, HTTP_PROXY for http, upper case before lower case,
// unless NO_PROXY (or no_proxy) covers the host.
std::string proxyFor(const Url& url, const EnvGet& env);

// A proxy setting read: "host:port" alone means http. nullopt for what is
// not a proxy address (an unknown scheme, no host, a bad port).
std::optional<Url> parseProxy(const std::string& setting);

// The user and password of an address's login, percent-decoded as in any
// address ("ci%40corp:p%3Ass" is the user "ci@corp", password "p:ss").
struct Login {
  std::string user;
  std::string password;
};
Login splitLogin(const std::string& userinfo);

// The error of a proxy setting that cannot be used, naming the variable and
// the address without its login; "" when it can be used. Both systems read
// the same settings, so they refuse the same ones.
std::string proxyProblem(const Url& url, const EnvGet& env);

}  // namespace tolvane::http

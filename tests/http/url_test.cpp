#include "http/url.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane::http {
namespace {

TEST(Url, ParsesWhatATransportNeeds) {
  struct Case {
    std::string address, scheme, userinfo, host;
    int port;
    std::string target;
  };
  const Case cases[] = {
      {"https://tolvane.games/api/v1/me", "https", "", "tolvane.games", 443, "/api/v1/me"},
      {"HTTP://Example.org:8080", "http", "", "Example.org", 8080, "/"},
      {"http://127.0.0.1:5/a?b=c#frag", "http", "", "127.0.0.1", 5, "/a?b=c"},
      {"http://u:p@[::1]:9/x", "http", "u:p", "::1", 9, "/x"},
      {"https://h?q=1", "https", "", "h", 443, "/?q=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto u = parseUrl(c.address);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->userinfo, c.userinfo);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->target, c.target);
  }
}

TEST(Url, RefusesWhatIsNotAnHttpAddress) {
  for (const char* bad :
       {"ftp://h/x", "h/x", "http:///x", "http://h:0/", "http://h:65536/", "http://h:8x/",
        "http://[::1/", "file:///etc/passwd",
        // A host with a colon or a bracket outside the
        // brackets of an IPv6 address is no host.
        "http://a:b:80/", "http://b:1]:9/", "http://a[b/", "http://[host]/", "http://[[::1]/"}) {
    EXPECT_FALSE(parseUrl(bad)) << bad;
  }
}

TEST(Url, ResolvesRedirectLocations) {
  const auto base = parseUrl("http://api.test:8080/api/v1/games/g?x=1");
  ASSERT_TRUE(base);
  const std::map<std::string, std::string> cases = {
      {"https://other.test/z", "https://other.test/z"},
      {"//cdn.test/f", "http://cdn.test/f"},
      {"/top?y=2", "http://api.test:8080/top?y=2"},
      {"/a/./b/../c", "http://api.test:8080/a/c"},
      {"slot", "http://api.test:8080/api/v1/games/slot"},
      {"../releases/", "http://api.test:8080/api/v1/releases/"},
      {"?page=2", "http://api.test:8080/api/v1/games/g?page=2"},
      {"  /spaced  ", "http://api.test:8080/spaced"},
  };
  for (const auto& [location, want] : cases) {
    EXPECT_EQ(resolveLocation(*base, location), want) << location;
  }
  // The default port is left out.
  EXPECT_EQ(resolveLocation(*parseUrl("https://h:443/a/b"), "c"), "https://h/a/c");
}

TEST(Url, NoProxyListCoversHostsAndTheirSubdomains) {
  struct Case {
    const char* list;
    const char* host;
    bool covered;
  };
  const Case cases[] = {
      {"*", "anything.test", true},
      {"example.org", "example.org", true},
      {"example.org", "api.EXAMPLE.org", true},
      {".example.org", "api.example.org", true},
      {"example.org", "badexample.org", false},
      {"a.test, example.org ,b.test", "example.org", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.10", false},
      {"[::1]", "::1", true},
      {"", "example.org", false},
      {",,", "example.org", false},
      // Address ranges cover the addresses in them, not names.
      {"127.0.0.0/8", "127.0.0.1", true},
      {"127.0.0.0/8", "127.200.3.4", true},
      {"127.0.0.0/8", "128.0.0.1", false},
      {"10.1.0.0/16", "10.1.255.255", true},
      {"10.1.0.0/16", "10.2.0.1", false},
      {"0.0.0.0/0", "192.0.2.7", true},
      {"127.0.0.0/8", "localhost", false},
      {"192.168.1.0/33", "192.168.1.1", false},
      {"::1", "0:0:0:0:0:0:0:1", true},
      {"fe80::/10", "fe80::1:2", true},
      {"fe80::/10", "fec0::1", false},
      {"[2001:db8::]/32", "2001:db8:ffff::1", true},
      {"::ffff:127.0.0.0/104", "127.0.0.1", true},
      // The form Windows users write: "*." stands for the names below.
      {"*.example.org", "api.example.org", true},
      {"*.example.org", "example.org", true},
      {"*.example.org", "badexample.org", false},
      {"*example.org", "api.example.org", false},
      // Entries that name no host cover none, and hide no other entry.
      {"api.test:8080", "api.test", false},
      {"a.test;api.test", "api.test", false},
      {"a.test;b.test, api.test", "api.test", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noProxyCovers(c.list, c.host), c.covered) << c.list << " / " << c.host;
  }
}

TEST(Url, NoProxyEntriesThatCannotBeUsedAreNamedOnce) {
  std::map<std::string, std::string> vars;
  const EnvGet env = [&](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  vars = {{"HTTPS_PROXY", "http://p:1"},
          {"NO_PROXY",
           "ok.test, *.fine.test, api.test:8080,a.test;b.test,[::1]:9, "
           "api.test:8080, x*y.test, http://h.test, 10.0.0.0/33, ::1, 10.0.0.0/8"}};
  const std::vector<std::string> want = {
      "warning: NO_PROXY entry \"api.test:8080\" is not used: it names a port, and only hosts are "
      "matched (write the host alone)",
      "warning: NO_PROXY entry \"a.test;b.test\" is not used: entries are separated by commas, not "
      "\";\"",
      "warning: NO_PROXY entry \"[::1]:9\" is not used: it names a port, and only hosts are "
      "matched "
      "(write the host alone)",
      "warning: NO_PROXY entry \"x*y.test\" is not used: \"*\" is understood alone or as a "
      "leading \"*.\" only",
      "warning: NO_PROXY entry \"http://h.test\" is not used: write the host name alone",
      "warning: NO_PROXY entry \"10.0.0.0/33\" is not used: it is not an address range",
  };
  EXPECT_EQ(noProxyWarnings(env), want);

  // The lower-case variable is named as it was written.
  vars = {{"http_proxy", "http://p:1"}, {"no_proxy", "h.test:1"}};
  ASSERT_EQ(noProxyWarnings(env).size(), 1u);
  EXPECT_EQ(noProxyWarnings(env)[0].rfind("warning: no_proxy entry \"h.test:1\"", 0), 0u);

  // Without a proxy the list decides nothing: nothing to say.
  vars = {{"NO_PROXY", "h.test:1"}};
  EXPECT_TRUE(noProxyWarnings(env).empty());
}

TEST(Url, ProxyChosenByTheAddressesScheme) {
  std::map<std::string, std::string> vars;
  const EnvGet env = [&](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  const auto https = *parseUrl("https://api.test/x");
  const auto http = *parseUrl("http://api.test/x");

  vars = {{"https_proxy", "http://lower:1"}, {"HTTP_PROXY", "http://plain:2"}};
  EXPECT_EQ(proxyFor(https, env), "http://lower:1");
  EXPECT_EQ(proxyFor(http, env), "http://plain:2");

  // Upper case first; an empty value counts as unset.
  vars = {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}};
  EXPECT_EQ(proxyFor(https, env), "http://upper:1");
  vars = {{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}};
  EXPECT_EQ(proxyFor(https, env), "http://lower:1");

  vars = {{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "api.test"}};
  EXPECT_EQ(proxyFor(https, env), "");
  vars = {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "other.test"}};
  EXPECT_EQ(proxyFor(https, env), "http://p:1");
}

TEST(Url, AddressesArePrintedWithoutTheirLogin) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"https://user:pass@host/api/v1", "https://host/api/v1"},
      {"http://u@host:8080", "http://host:8080"},
      {"https://host/a@b", "https://host/a@b"},
      {"https://host/?u=a@b", "https://host/?u=a@b"},
      {"user:pass@host:3128", "host:3128"},
      {"https://host", "https://host"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutLogin(c.address), c.shown) << c.address;
}

TEST(Url, ProxySettingsThatAreNoAddressAreRefusedByName) {
  const auto http = *parseUrl("http://api.test/x");
  const auto env = [](std::string value) -> EnvGet {
    return [value](const std::string& name) -> std::optional<std::string> {
      if (name == "http_proxy") return value;
      return std::nullopt;
    };
  };
  EXPECT_EQ(proxyProblem(http, env("proxy.test:3128")), "");
  EXPECT_EQ(proxyProblem(http, env("http://u:p@proxy.test:3128/")), "");
  EXPECT_EQ(proxyProblem(http, env("socks5h://proxy.test:1080")), "");
  EXPECT_EQ(proxyProblem(http, env("http://u:secret@proxy.test:3128/path")),
            "http_proxy \"http://proxy.test:3128/path\" is not a proxy address (expected "
            "http://host:port)");
  EXPECT_EQ(proxyProblem(http, env("gopher://proxy.test")),
            "http_proxy \"gopher://proxy.test\" is not a proxy address (expected "
            "http://host:port)");
  EXPECT_EQ(proxyProblem(http, {}), "");
}

// A login is given to the proxy as the user typed it before encoding it
// into the address: "@", ":" and "%" inside it arrive percent-encoded.
TEST(Url, LoginsArePercentDecodedIntoUserAndPassword) {
  struct Case {
    std::string userinfo, user, password;
  } cases[] = {
      {"ci:secret", "ci", "secret"},
      {"ci%40corp:p%3Ass%25", "ci@corp", "p:ss%"},
      {"ci:pa:ss", "ci", "pa:ss"},  // the first colon splits
      {"ci", "ci", ""},
      {"ci:%zz%4", "ci", "%zz%4"},  // not an escape: kept as typed
      {"%C3%A9:%2f", "\xC3\xA9", "/"},
  };
  for (const auto& c : cases) {
    const Login login = splitLogin(c.userinfo);
    EXPECT_EQ(login.user, c.user) << c.userinfo;
    EXPECT_EQ(login.password, c.password) << c.userinfo;
  }
}

}  // namespace
}  // namespace tolvane::http

// HTTPS with a private certificate authority, and proxies from the
// environment.

#include <cstdlib>
#include <map>

#include "http/transport.h"
#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class Transport : public CliTest {
 protected:
  TempDir certs;
  std::string cert, key;

  void makeCertificate() {
    cert = certs.str() + "/cert.pem";
    key = certs.str() + "/key.pem";
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
};

TEST_F(Transport, HttpsTrustedThroughSslCertFileOnly) {
  makeCertificate();
  FakeService tls(cert, key);
  env["TOLVANE_API"] = tls.api();
  env["TOLVANE_TOKEN"] = "t";

  tls.expect("GET", "/api/v1/me", 200, R"({"username":"ada","role":"creator"})");
  env["SSL_CERT_FILE"] = cert;
  EXPECT_RUN(run({"whoami"}), 0, "ada (creator)\n", "");

  // Without the private authority the certificate is refused, and the
  // message names the address.
  env.erase("SSL_CERT_FILE");
  const auto refused = run({"whoami"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("error: Get \"" + tls.api() + "/me\": ", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("certificate"), std::string::npos) << refused.err;
}

TEST_F(Transport, UpperCaseHttpProxyIsHonouredAndNoProxyBypassesIt) {
  // Asked of the transport itself: no command sends anything over plain
  // http to another machine (the token would go or come in the clear).
  FakeService proxy;
  std::map<std::string, std::string> vars = {{"HTTP_PROXY", proxy.base()}};
  const EnvLookup lookup = [&vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  http::Client client(std::chrono::seconds(10), lookup);
  http::Request req;
  req.method = "GET";
  req.url = "http://api.example.test/api/v1/me";
  proxy.expect("GET", "http://api.example.test/api/v1/me", 200, R"({"username":"p"})");
  auto through = client.send(req);
  ASSERT_FALSE(through.failed()) << through.error().message();
  EXPECT_EQ(through->body, R"({"username":"p"})");

  // Bypassing the proxy leaves a name that does not resolve.
  vars["NO_PROXY"] = "api.example.test";
  auto direct = client.send(req);
  ASSERT_TRUE(direct.failed());
  EXPECT_EQ(direct.error().message().rfind("Get \"http://api.example.test/api/v1/me\": ", 0), 0u)
      << direct.error().message();
}

}  // namespace
}  // namespace tolvane::test

// HTTPS with a private certificate authority, and proxies from the
// environment.

#include <cstdlib>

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
  FakeService proxy;
  // Signed out: a token never goes over plain http to another machine.
  env["TOLVANE_API"] = "http://api.example.test/api/v1";
  env["HTTP_PROXY"] = proxy.base();
  proxy.expect("POST", "http://api.example.test/api/v1/auth/device", 403,
               R"({"message":"answered by the proxy"})");
  EXPECT_RUN(run({"login", "--no-browser"}), 1, "", "error: answered by the proxy\n");

  // Bypassing the proxy leaves a name that does not resolve.
  env["NO_PROXY"] = "api.example.test";
  const auto direct = run({"login", "--no-browser"});
  EXPECT_EQ(direct.status, 1);
  EXPECT_EQ(direct.err.rfind("error: Post \"http://api.example.test/api/v1/auth/device\": ", 0), 0u)
      << direct.err;
}

}  // namespace
}  // namespace tolvane::test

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

// Both servers on loopback: nothing is looked up, nothing leaves the machine.
TEST_F(Transport, UpperCaseHttpProxyIsHonouredAndNoProxyBypassesIt) {
  FakeService proxy;
  FakeService service;
  env["TOLVANE_API"] = service.api();
  env["TOLVANE_TOKEN"] = "t";
  env["HTTP_PROXY"] = proxy.base();
  proxy.expect("GET", service.api() + "/me", 200, R"({"username":"p","role":"r"})");
  EXPECT_RUN(run({"whoami"}), 0, "p (r)\n", "");
  EXPECT_TRUE(service.requests().empty());

  env["NO_PROXY"] = "127.0.0.1";
  service.expect("GET", "/api/v1/me", 200, R"({"username":"d","role":"r"})");
  EXPECT_RUN(run({"whoami"}), 0, "d (r)\n", "");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace tolvane::test

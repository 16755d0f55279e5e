// The storage upload speaks HTTP/1.1 even to a server that offers HTTP/2:
// over HTTP/2 a storage that refuses an upload early reaches the user as a
// framing error instead of its own answer.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "http/transport.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvane::test {
namespace {

TEST(StorageHttp11, AServerOfferingHttp2IsAnsweredInHttp11) {
  TempDir dir;
  const std::string cert = dir.str() + "/cert.pem", key = dir.str() + "/key.pem";
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  RunOptions opts;
  opts.cwd = dir.str();
  Process storage("/usr/bin/python3", {TOLVANE_ALPN_STORAGE, cert, key}, opts);
  ASSERT_TRUE(storage.waitForStdout("\n", 10000)) << "the stand-in did not start";
  const std::string out = storage.out();
  const std::string port =
      out.substr(out.find("PORT=") + 5, out.find('\n') - out.find("PORT=") - 5);

  http::Client client(0, [&cert](const std::string& name) -> std::optional<std::string> {
    if (name == "SSL_CERT_FILE") return cert;
    return std::nullopt;
  });
  client.setHttp11Only(true);
  const std::string body(1 << 20, 'b');
  http::Request put;
  put.method = "PUT";
  put.url = "https://127.0.0.1:" + port + "/s";
  put.body = &body;
  const auto sent = client.send(put);
  ASSERT_FALSE(sent.failed()) << sent.error().message();
  EXPECT_EQ(sent->status, 403);
  EXPECT_EQ(sent->body, "<Error><Code>AccessDenied</Code><Message>No</Message></Error>");
  EXPECT_TRUE(storage.waitForStdout("ALPN=http/1.1", 5000)) << storage.out();
  storage.signal(SIGTERM);
}

}  // namespace
}  // namespace tolvane::test

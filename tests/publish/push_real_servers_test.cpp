// push against servers nobody here wrote: Apache as an HTTPS storage that
// offers HTTP/2 first, and Squid as a proxy that asks for a login. The
// service itself stays the scripted stand-in.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "http/transport.h"
#include "support/command_fixture.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"

namespace tolvane::test {
namespace {

const char* kManifest =
    R"({"game":"g","title":"G","builds":[{"platform":"linux","path":"build"}]})";

// A server started by one of the scripts in tests/support, stopped with TERM
// so that the script stops what it started and removes its folder. The
// folder is made in /tmp: the servers drop to users of their own, who must
// be able to reach it.
class ScriptServer {
 public:
  ScriptServer(const std::string& script, const std::vector<std::string>& args) {
    RunOptions opts;
    opts.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"TMPDIR", "/tmp"}};
    process_ = std::make_unique<Process>(script, args, opts);
    if (process_->waitForStdout("\n", 30000)) {
      const std::string out = process_->out();
      const auto at = out.find("PORT=");
      if (at != std::string::npos) port_ = out.substr(at + 5, out.find('\n', at) - at - 5);
    }
  }
  ~ScriptServer() {
    process_->signal(SIGTERM);
    process_->wait();
  }
  const std::string& port() const { return port_; }

 private:
  std::unique_ptr<Process> process_;
  std::string port_;
};

class PushRealServers : public CommandTest {
 protected:
  FakeService fake;
  TempDir certs;
  std::string cert = certs.str() + "/cert.pem";

  PushRealServers() {
    project.write("tolvane.json", kManifest);
    project.write("build/game.x86_64", "elf");
    // Large and incompressible enough that a storage refusing early
    // answers while the body is still going out.
    std::mt19937 random(7);
    std::string noise(24 << 20, '\0');
    for (char& ch : noise) ch = static_cast<char>(random());
    project.write("build/data.bin", noise);
    home.write(".config/tolvane/config.json", "{\n  \"token\": \"t\"\n}");
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        certs.str() + "/key.pem -out " + cert + " 2>/dev/null";
    EXPECT_EQ(std::system(make.c_str()), 0);
    env["SSL_CERT_FILE"] = cert;
  }

  void expectSlot(const std::string& putUrl) {
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                R"({"upload_id":"u","put_url":")" + putUrl + R"(","headers":{}})");
  }

  // What the storage holds at the address, read back over HTTP/1.1.
  std::string stored(const std::string& url) {
    http::Client client(http::Client::Duration(0), [this](const std::string& name) {
      return name == "SSL_CERT_FILE" ? std::optional<std::string>(cert) : std::nullopt;
    });
    http::Request get;
    get.method = "GET";
    get.url = url;
    auto got = client.send(get);
    EXPECT_FALSE(got.failed()) << got.error().message();
    return got.failed() ? "" : got->body;
  }
};

// Over HTTP/2 Apache's early 403 reached the user as a framing error, every
// attempt; over HTTP/1.1 it is the storage's own answer, read as a line.
TEST_F(PushRealServers, ApacheWithHttp2TakesTheUploadAndItsRefusalIsReadable) {
  ScriptServer apache(TOLVANE_APACHE_STORAGE, {cert, certs.str() + "/key.pem"});
  ASSERT_FALSE(apache.port().empty()) << "Apache did not start";
  const std::string base = "https://127.0.0.1:" + apache.port();

  expectSlot(base + "/denied/g.zip");
  const RunResult refused = run({"push", "--version", "1", "--api", fake.api()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.substr(refused.err.rfind("error:")),
            "error: upload build-linux.zip: storage returned 403: 403 Forbidden\n");
  fake.verify();

  expectSlot(base + "/storage/g.zip");
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"2"})");
  const RunResult taken = run({"push", "--version", "2", "--api", fake.api()});
  EXPECT_EQ(taken.status, 0) << taken.err;
  const std::string zip = stored(base + "/storage/g.zip");
  EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
  EXPECT_GT(zip.size(), 24u << 20);
  EXPECT_NE(zip.find("data.bin"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// The login is percent-encoded in the address, as any address must carry
// "@" and ":"; every request goes through with it, the storage's https PUT
// through the proxy's tunnel; a wrong one is named and nothing is sent on.
TEST_F(PushRealServers, SquidAskingForALoginGetsItOnEveryRequest) {
  ScriptServer squid(TOLVANE_SQUID_PROXY, {"ci@corp", "p:ss w"});
  ASSERT_FALSE(squid.port().empty()) << "Squid did not start";
  ScriptServer apache(TOLVANE_APACHE_STORAGE, {cert, certs.str() + "/key.pem"});
  ASSERT_FALSE(apache.port().empty()) << "Apache did not start";
  const std::string proxy = "127.0.0.1:" + squid.port();

  env["HTTP_PROXY"] = "http://ci%40corp:wrong@" + proxy;
  const RunResult wrong = run({"push", "--version", "1", "--api", fake.api()});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "error: Get \"" + fake.api() + "/games/g\": proxy http://" + proxy +
                           " refused the login (407)\n");
  EXPECT_TRUE(fake.requests().empty());

  env["HTTP_PROXY"] = env["HTTPS_PROXY"] = "http://ci%40corp:p%3Ass%20w@" + proxy;
  const std::string put = "https://127.0.0.1:" + apache.port() + "/storage/p.zip";
  expectSlot(put);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const RunResult through = run({"push", "--version", "1", "--api", fake.api()});
  EXPECT_EQ(through.status, 0) << through.err;
  for (const auto& request : fake.requests()) {
    EXPECT_FALSE(request.hasHeader("proxy-authorization")) << request.path;
    EXPECT_NE(request.header("via").find("squid"), std::string::npos) << request.path;
  }
  EXPECT_EQ(stored(put).substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(through.err.find("p:ss"), std::string::npos);
  EXPECT_EQ(through.err.find("p%3Ass"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::test

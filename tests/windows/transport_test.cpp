// What the Windows program meets on its own: a body past 4 GiB (32-bit
// lengths in Windows APIs) and the process's environment read through the
// platform's wide-character calls. The rules every transport keeps are in
// tests/transport_contract, run here too.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "http/transport.h"
#include "platform/platform.h"
#include "support/body_sources.h"
#include "support/raw_server.h"

namespace tolvane::test {
namespace {

using http::Client;
using http::Request;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    if (n > 0 && n < 4096) old_ = std::wstring(buf, n), had_ = true;
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

TEST(WindowsTransport, StreamedPutPastFourGibibytes) {
  const uint64_t size = (4ull << 30) + 12345;
  std::string length;
  std::atomic<uint64_t> received{0};
  bool patternHolds = true;
  RawServer server([&](RawServer::Socket s, const std::string& head) {
    length = headerValue(head, "Content-Length");
    // The first bytes are checked; the rest only counted, to keep it quick.
    const std::string first = RawServer::readSome(s, 1000);
    patternHolds = first == PatternSource::bytes(first.size());
    received = first.size() + RawServer::discard(s, size - first.size());
    RawServer::send(s, rawAnswer(201, "stored", "Connection: close\r\n"));
  });
  Client client(0);
  PatternSource source(size);
  Request req;
  req.method = "PUT";
  req.url = server.base() + "/storage/u1";
  req.source = &source;
  req.length = static_cast<int64_t>(size);
  req.setHeader("Content-Type", "application/zip");
  auto resp = client.send(req);
  ASSERT_FALSE(resp.failed()) << resp.error().message();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(length, std::to_string(size));
  EXPECT_EQ(received, size);
  EXPECT_TRUE(patternHolds);
}

// The client given the process's environment reads it: upper- and
// lower-case names, the proxy and its exceptions.
TEST(WindowsTransport, ProxiesFromTheProcessEnvironment) {
  RawServer proxy([&](RawServer::Socket s, const std::string&) {
    RawServer::send(s, rawAnswer(200, "proxied", "Connection: close\r\n"));
  });
  RawServer origin([&](RawServer::Socket s, const std::string&) {
    RawServer::send(s, rawAnswer(200, "direct", "Connection: close\r\n"));
  });
  const std::string proxyBase = proxy.base();
  const std::wstring proxyAddress(proxyBase.begin(), proxyBase.end());
  struct Case {
    const wchar_t* var;
    const wchar_t* noProxyVar;
    const wchar_t* noProxy;
    const char* want;
  };
  const Case cases[] = {
      {L"HTTP_PROXY", nullptr, nullptr, "proxied"},
      {L"http_proxy", nullptr, nullptr, "proxied"},
      {L"HTTP_PROXY", L"NO_PROXY", L"localhost,127.0.0.1", "direct"},
      {L"http_proxy", L"no_proxy", L"127.0.0.0/8", "direct"},
  };
  Client client(60, platform::getEnv);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.var, c.var + wcslen(c.var)));
    ScopedEnv p(c.var, proxyAddress.c_str());
    ScopedEnv n(c.noProxyVar ? c.noProxyVar : L"NO_PROXY", c.noProxy);
    Request req;
    req.method = "GET";
    req.url = origin.base() + "/api/v1/me";
    auto resp = client.send(req);
    ASSERT_FALSE(resp.failed()) << resp.error().message();
    EXPECT_EQ(resp->body, c.want);
  }
}

}  // namespace
}  // namespace tolvane::test

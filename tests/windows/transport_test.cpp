// What the Windows program meets on its own: a body past 4 GiB (32-bit
// lengths in Windows APIs), the process's environment read through the
// platform's wide-character calls and the send buffer of the libcurl built
// for it. The rules every transport keeps are in tests/transport_contract,
// run here too.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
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

// The libcurl built for the program never sets a socket's send buffer below
// one upload buffer. Set after every send to the ideal backlog (64 KiB under
// Wine), it split each 1 MiB buffer into several sends, each with its own
// wait on the socket.
struct CountedUpload {
  curl_socket_t socket = CURL_SOCKET_BAD;
  curl_off_t left = 0;
  int reads = 0;
  int smallestSendBuffer = INT_MAX;
};

int keepSocket(void* data, curl_socket_t socket, curlsocktype) {
  static_cast<CountedUpload*>(data)->socket = socket;
  return CURL_SOCKOPT_OK;
}

// From the second read on, a buffer has gone out on the socket.
size_t readAndLook(char* buf, size_t size, size_t count, void* data) {
  auto* up = static_cast<CountedUpload*>(data);
  if (up->reads++ > 0) {
    int value = 0;
    int length = sizeof(value);
    auto* out = reinterpret_cast<char*>(&value);
    if (getsockopt(up->socket, SOL_SOCKET, SO_SNDBUF, out, &length) == 0)
      up->smallestSendBuffer = std::min(up->smallestSendBuffer, value);
  }
  const auto n = static_cast<size_t>(std::min<curl_off_t>(size * count, up->left));
  std::memset(buf, 'x', n);
  up->left -= static_cast<curl_off_t>(n);
  return n;
}

TEST(WindowsTransport, TheSendBufferHoldsOneUploadBuffer) {
  constexpr long kBuffer = 1 << 20;
  constexpr curl_off_t kSize = 8 * kBuffer;
  RawServer server([&](RawServer::Socket s, const std::string&) {
    RawServer::discard(s, kSize);
    RawServer::send(s, rawAnswer(201, "", "Connection: close\r\n"));
  });
  CountedUpload up;
  up.left = kSize;
  CURL* c = curl_easy_init();
  ASSERT_NE(c, nullptr);
  const std::string url = server.base() + "/storage/u1";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, kSize);
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kBuffer);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readAndLook);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, keepSocket);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &up);
  // The server sends no 100 Continue: the body goes at once.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  EXPECT_EQ(status, 201);
  ASSERT_GT(up.reads, 1);
  EXPECT_GE(up.smallestSendBuffer, kBuffer);
}

}  // namespace
}  // namespace tolvane::test

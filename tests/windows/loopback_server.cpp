/*
 * Serves raw TCP connections on the loopback for tests and picks header fields out of the request
 * heads. The constructor binds a listening socket and starts an accept thread, which gives each
 * connection its own thread; that thread reads the head, calls the handler and then closes the
 * socket. The destructor closes the listening socket to end the accept loop, then joins the accept
 * thread before the connection threads.
 */
#include "loopback_server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>

namespace tolvane::test {
namespace {

struct WinsockInit {
  WinsockInit() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

template <class F>
void forEachHeader(const std::string& head, F f) {
  // Starting at the first CRLF passes over the request line. The blank line at the end gives an
  // empty string without a colon, so f is not called for it.
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t end = head.find("\r\n", pos + 2);
    if (end == std::string::npos) break;
    const std::string line = head.substr(pos + 2, end - pos - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // For a value of spaces alone the search gives npos, and erase then clears the whole string.
      value.erase(0, value.find_first_not_of(' '));
      f(lower(line.substr(0, colon)), value);
    }
    pos = end;
  }
}

}  // namespace

LoopbackServer::LoopbackServer(Handler serve) : serve_(std::move(serve)) {
  static WinsockInit init;
  listen_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, so bind picks a free one and getsockname reads back which.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listen(listen_, 16);
  thread_ = std::thread([this] {
    for (;;) {
      const SOCKET s = accept(listen_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> lock(mu_);
      connections_.emplace_back([this, s] {
        serve_(s, readHead(s));
        shutdown(s, SD_BOTH);
        closesocket(s);
      });
    }
  });
}

LoopbackServer::~LoopbackServer() {
  closesocket(listen_);
  if (thread_.joinable()) thread_.join();
  // No lock is needed here: the accept thread, which alone adds to this list, has already been
  // joined.
  for (auto& t : connections_) t.join();
}

std::string LoopbackServer::readHead(SOCKET s, int timeoutMs) {
  std::string head;
  char ch;
  while (head.find("\r\n\r\n") == std::string::npos) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Taking one byte at a time leaves whatever follows the blank line in the socket, for read or
    // discard. The timeout starts anew for each byte.
    if (select(0, &readable, nullptr, nullptr, &tv) <= 0 || recv(s, &ch, 1, 0) != 1) return "";
    head += ch;
  }
  return head;
}

bool LoopbackServer::send(SOCKET s, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // The cap of 1 MiB per call keeps the length within int.
    const int n = ::send(s, bytes.data() + done,
                         static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20)), 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string LoopbackServer::read(SOCKET s, size_t n) {
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    const int got = recv(s, buf, static_cast<int>(std::min(sizeof buf, n - out.size())), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

uint64_t LoopbackServer::discard(SOCKET s, uint64_t n) {
  // Static storage keeps 1 MiB off the stack, and thread_local keeps connection threads from
  // sharing it.
  static thread_local char buf[1 << 20];
  uint64_t done = 0;
  while (done < n) {
    const int got = recv(s, buf, static_cast<int>(std::min<uint64_t>(sizeof buf, n - done)), 0);
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

void LoopbackServer::waitForClose(SOCKET s) {
  char buf[4096];
  while (recv(s, buf, sizeof buf, 0) > 0) {
  }
}

std::string headerValue(const std::string& head, const std::string& name) {
  std::string found;
  forEachHeader(head, [&](const std::string& n, const std::string& v) {
    if (n == lower(name) && found.empty()) found = v;
  });
  return found;
}

int headerCount(const std::string& head, const std::string& name) {
  int count = 0;
  forEachHeader(head, [&](const std::string& n, const std::string&) { count += n == lower(name); });
  return count;
}

}  // namespace tolvane::test

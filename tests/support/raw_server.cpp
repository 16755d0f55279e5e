#include "support/raw_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>

namespace tolvane::test {
namespace {

using Socket = RawServer::Socket;

// Set on each connection's thread: a server being torn down ends the waits
// of its handlers.
thread_local const std::atomic<bool>* tlsStopping = nullptr;

bool stopping() { return tlsStopping && tlsStopping->load(); }

#ifdef _WIN32
struct WinsockInit {
  WinsockInit() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

bool waitFor(Socket fd, bool write, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(fd), &set);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv) > 0;
}
long recvSome(Socket fd, char* buf, size_t n, int flags = 0) {
  return recv(static_cast<SOCKET>(fd), buf, static_cast<int>(std::min<size_t>(n, 1 << 20)), flags);
}
long sendSome(Socket fd, const char* buf, size_t n) {
  return ::send(static_cast<SOCKET>(fd), buf, static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
}
void closeSocket(Socket fd) {
  shutdown(static_cast<SOCKET>(fd), SD_BOTH);
  closesocket(static_cast<SOCKET>(fd));
}
Socket acceptOne(Socket listening) {
  return accept(static_cast<SOCKET>(listening), nullptr, nullptr);
}
bool invalid(Socket fd) { return fd == INVALID_SOCKET; }
// The peer's close, seen without reading: a peek finds the end or a reset.
// Bytes waiting unread hide it; then only the time or the server's end
// stops the wait.
bool peerClosed(Socket fd, int timeoutMs) {
  if (!waitFor(fd, false, timeoutMs)) return false;
  char ch;
  if (recvSome(fd, &ch, 1, MSG_PEEK) <= 0) return true;
  Sleep(static_cast<DWORD>(timeoutMs));
  return false;
}
#else
bool waitFor(Socket fd, bool write, int timeoutMs) {
  pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  return poll(&p, 1, timeoutMs) > 0;
}
long recvSome(Socket fd, char* buf, size_t n, int flags = 0) { return recv(fd, buf, n, flags); }
long sendSome(Socket fd, const char* buf, size_t n) { return ::send(fd, buf, n, MSG_NOSIGNAL); }
void closeSocket(Socket fd) {
  shutdown(fd, SHUT_RDWR);
  close(fd);
}
Socket acceptOne(Socket listening) { return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); }
bool invalid(Socket fd) { return fd < 0; }
// The peer's close shows as an error or a hang-up on a socket whose unread
// data stays where it is.
bool peerClosed(Socket fd, int timeoutMs) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}
#endif

std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

template <class F>
void forEachHeader(const std::string& head, F f) {
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t end = head.find("\r\n", pos + 2);
    if (end == std::string::npos) break;
    const std::string line = head.substr(pos + 2, end - pos - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, std::min(value.size(), value.find_first_not_of(' ')));
      f(lower(line.substr(0, colon)), value);
    }
    pos = end;
  }
}

}  // namespace

RawServer::RawServer(Handler serve) : serve_(std::move(serve)) {
#ifdef _WIN32
  static WinsockInit init;
  listenFd_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int len = sizeof(sockaddr_in);
#else
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t len = sizeof(sockaddr_in);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listen(listenFd_, 16);
  thread_ = std::thread([this] {
    for (;;) {
      const Socket fd = acceptOne(listenFd_);
      if (invalid(fd)) return;
      std::lock_guard<std::mutex> lock(mu_);
      connections_.emplace_back([this, fd] {
        tlsStopping = &stopping_;
        serve_(fd, readHead(fd));
        closeSocket(fd);
      });
    }
  });
}

RawServer::~RawServer() {
  stopping_ = true;
  closeSocket(listenFd_);
  if (thread_.joinable()) thread_.join();
  for (auto& t : connections_) t.join();
}

std::string RawServer::readHead(Socket fd, int timeoutMs) {
  std::string head;
  char ch;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!waitFor(fd, false, timeoutMs) || recvSome(fd, &ch, 1) != 1) return "";
    head += ch;
  }
  return head;
}

bool RawServer::send(Socket fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const long n = sendSome(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string RawServer::readSome(Socket fd, size_t n) {
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    if (!waitFor(fd, false, 2000)) break;
    const long got = recvSome(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

uint64_t RawServer::discard(Socket fd, uint64_t n) {
  static thread_local char buf[1 << 20];
  uint64_t done = 0;
  while (done < n) {
    if (!waitFor(fd, false, 10000)) break;
    const long got =
        recvSome(fd, buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, n - done)));
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

void RawServer::drainUntilClosed(Socket fd, int timeoutMs) {
  char buf[65536];
  for (;;) {
    if (!waitFor(fd, false, timeoutMs) || recvSome(fd, buf, sizeof buf) <= 0) return;
  }
}

void RawServer::waitUntilClosed(Socket fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline && !stopping()) {
    if (peerClosed(fd, 50)) return;
  }
}

void RawServer::sendForever(Socket fd, const std::string& chunk) {
  for (;;) {
    if (!waitFor(fd, true, 10000)) return;
    if (sendSome(fd, chunk.data(), chunk.size()) <= 0) return;
  }
}

std::string rawAnswer(int status, const std::string& body, const std::string& extra) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

std::string headerValue(const std::string& head, const std::string& name) {
  std::string found;
  bool seen = false;
  forEachHeader(head, [&](const std::string& n, const std::string& v) {
    if (n == lower(name) && !seen) found = v, seen = true;
  });
  return found;
}

int headerCount(const std::string& head, const std::string& name) {
  int count = 0;
  forEachHeader(head, [&](const std::string& n, const std::string&) { count += n == lower(name); });
  return count;
}

}  // namespace tolvane::test

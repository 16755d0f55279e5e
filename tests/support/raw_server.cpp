#include "support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tolvane::test {

RawServer::RawServer(Handler serve) : serve_(std::move(serve)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listen(listenFd_, 16);
  thread_ = std::thread([this] {
    for (;;) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mu_);
      connections_.emplace_back([this, fd] {
        serve_(fd, readHead(fd));
        shutdown(fd, SHUT_RDWR);
        close(fd);
      });
    }
  });
}

RawServer::~RawServer() {
  shutdown(listenFd_, SHUT_RDWR);
  close(listenFd_);
  if (thread_.joinable()) thread_.join();
  for (auto& t : connections_) t.join();
}

std::string RawServer::readHead(int fd, int timeoutMs) {
  std::string head;
  char ch;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || recv(fd, &ch, 1, 0) != 1) return "";
    head += ch;
  }
  return head;
}

void RawServer::send(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string RawServer::readSome(int fd, size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    const ssize_t got = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

void RawServer::drainUntilClosed(int fd, int timeoutMs) {
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

void RawServer::waitUntilClosed(int fd, int timeoutMs) {
  // The peer's close shows as an error or a hang-up on a socket whose
  // unread data stays where it is.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
  }
}

void RawServer::sendForever(int fd, const std::string& chunk) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 10000) <= 0) return;
    if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
  }
}

}  // namespace tolvane::test

#pragma once

// A bare TCP server on the loopback for faults that a well-behaved HTTP
// library cannot produce: connections dropped half-way, answers cut short,
// servers that stop reading or never answer. It sees the exact bytes a
// request put on the wire. Builds on POSIX sockets and on Winsock, so that
// both transports meet the same servers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::test {

class RawServer {
 public:
  // A connected socket: a descriptor on POSIX, a SOCKET on Windows.
#ifdef _WIN32
  using Socket = uintptr_t;
#else
  using Socket = int;
#endif
  // `serve` gets each accepted connection, on a thread of its own, and the
  // request head already read (up to the blank line); the connection is
  // closed when it returns.
  using Handler = std::function<void(Socket fd, const std::string& head)>;
  explicit RawServer(Handler serve);
  ~RawServer();

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Helpers for handlers.
  // Sends everything; false once the peer has gone.
  static bool send(Socket fd, const std::string& bytes);
  // Reads up to n bytes of the request body (fewer if the peer stops).
  static std::string readSome(Socket fd, size_t n);
  // Reads and drops up to n bytes; gives how many came.
  static uint64_t discard(Socket fd, uint64_t n);
  // Reads the next request head on a kept connection; "" when the peer
  // closes it or nothing comes within the time.
  static std::string readHead(Socket fd, int timeoutMs = 10000);
  // Reads and drops whatever comes until the peer closes the connection
  // (or nothing comes within the time): a server that never answers.
  static void drainUntilClosed(Socket fd, int timeoutMs = 10000);
  // Waits until the peer closes the connection (or the server stops),
  // reading nothing: a server that stops reading.
  static void waitUntilClosed(Socket fd, int timeoutMs = 10000);
  // Sends `chunk` again and again until the peer goes away: an answer that
  // never ends.
  static void sendForever(Socket fd, const std::string& chunk);

 private:
  Socket listenFd_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::thread> connections_;
  Handler serve_;
};

// "HTTP/1.1 <status> X" with the body's length, `extra` header lines (each
// ending in CRLF) and the body.
std::string rawAnswer(int status, const std::string& body, const std::string& extra = "");

// The first value of a header in a request head (names compare without
// regard to letter case, the value without its leading blanks), "" when
// absent; and how many times the header occurs.
std::string headerValue(const std::string& head, const std::string& name);
int headerCount(const std::string& head, const std::string& name);

}  // namespace tolvane::test

#pragma once

// A bare TCP server on the loopback for faults that a well-behaved HTTP
// library cannot produce: connections dropped half-way, answers cut short.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::test {

class RawServer {
 public:
  // `serve` gets each accepted connection, on a thread of its own, and the
  // request head already read (up to the blank line); the connection is
  // closed when it returns.
  using Handler = std::function<void(int fd, const std::string& head)>;
  explicit RawServer(Handler serve);
  ~RawServer();

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Helpers for handlers.
  static void send(int fd, const std::string& bytes);
  // Reads up to n bytes of the request body (fewer if the peer stops).
  static std::string readSome(int fd, size_t n);
  // Reads the next request head on a kept connection; "" when the peer
  // closes it or nothing comes within the time.
  static std::string readHead(int fd, int timeoutMs = 10000);
  // Reads and drops whatever comes until the peer closes the connection
  // (or nothing comes within the time): a server that never answers.
  static void drainUntilClosed(int fd, int timeoutMs = 10000);
  // Waits until the peer closes the connection, reading nothing: a server
  // that stops reading.
  static void waitUntilClosed(int fd, int timeoutMs = 10000);
  // Sends `chunk` again and again until the peer goes away: an answer that
  // never ends.
  static void sendForever(int fd, const std::string& chunk);

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::thread> connections_;
  Handler serve_;
};

}  // namespace tolvane::test

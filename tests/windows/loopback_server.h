#pragma once

// A bare TCP server on the loopback, on Winsock, for the transport's tests:
// it sees the exact bytes a request put on the wire and can answer anything,
// also badly (cut short, slowly, never).

#include <winsock2.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::test {

class LoopbackServer {
 public:
  // `serve` gets each accepted connection, on a thread of its own, with the
  // request head already read (up to the blank line); the connection is
  // closed when it returns.
  using Handler = std::function<void(SOCKET s, const std::string& head)>;
  explicit LoopbackServer(Handler serve);
  ~LoopbackServer();

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Sends everything; false once the peer has gone.
  static bool send(SOCKET s, const std::string& bytes);
  // Reads exactly n bytes, or fewer when the peer stops sending.
  static std::string read(SOCKET s, size_t n);
  // Reads and drops up to n bytes; gives how many came.
  static uint64_t discard(SOCKET s, uint64_t n);
  // Reads the next request head on a kept connection; "" when the peer
  // closes it or nothing comes within the time.
  static std::string readHead(SOCKET s, int timeoutMs = 10000);
  // Waits until the peer closes the connection.
  static void waitForClose(SOCKET s);

 private:
  SOCKET listen_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::thread> connections_;
  Handler serve_;
};

// The value of a header in a request head ("" when absent), and how many
// times the header occurs.
std::string headerValue(const std::string& head, const std::string& name);
int headerCount(const std::string& head, const std::string& name);

}  // namespace tolvane::test

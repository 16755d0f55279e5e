#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "clock.h"
#include "context.h"

namespace devserver {

struct ServerConfig {
  std::filesystem::path dataDir;
  std::string token = "dev-token";
  int failUploads = 0;
  int failStatus = 500;
  int delayMs = 0;
  bool logRequests = false;
  Clock clock = systemClock();
  Sleeper sleep = systemSleeper();
};

// The whole service on 127.0.0.1: API, storage, site pages and test hooks.
class DevServer {
 public:
  explicit DevServer(const ServerConfig& config);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Creates the data folders and binds the port (0 picks a free one); the
  // error is a message for the user.
  std::optional<std::string> bind(int port);
  // Serves on a thread of its own until stop().
  std::optional<std::string> start();
  // Stops accepting, finishes requests under way and returns.
  void stop();

  int port() const { return port_; }
  const std::string& siteBase() const { return ctx_.siteBase; }
  std::string apiBase() const;

 private:
  void installHandlers(bool logRequests);

  Context ctx_;
  Sleeper sleep_;
  httplib::Server svr_;
  std::thread thread_;
  std::atomic<bool> listenEnded_{false};
  int port_ = 0;
};

}  // namespace devserver

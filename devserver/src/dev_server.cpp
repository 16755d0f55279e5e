#include "dev_server.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "http_util.h"
#include "routes.h"

namespace devserver {

namespace {

// Fills error answers that carry no body yet, such as httplib's own 404.
void fillEmptyError(const httplib::Request& req, httplib::Response& res) {
  if (!res.body.empty()) return;
  const bool machine = req.path.starts_with(kApiPrefix) || req.path.starts_with("/storage/") ||
                       req.path.starts_with("/_control/");
  const std::string message =
      res.status == 404 ? "no such page or endpoint" : "HTTP " + std::to_string(res.status);
  if (!machine) {
    res.set_content(message + "\n", "text/plain");
    return;
  }
  std::string code = res.status == 404   ? "not_found"
                     : res.status == 413 ? "too_large"
                     : res.status >= 500 ? "internal"
                                         : "bad_request";
  sendError(res, {res.status, code, message});
}

}  // namespace

DevServer::DevServer(const ServerConfig& config)
    : ctx_(config.token, config.clock, config.dataDir), sleep_(config.sleep) {
  ctx_.faults.failUploads(config.failUploads, config.failStatus);
  ctx_.faults.setDelay(std::chrono::milliseconds(config.delayMs));
  installHandlers(config.logRequests);
}

DevServer::~DevServer() { stop(); }

void DevServer::installHandlers(bool logRequests) {
  addAuthRoutes(svr_, ctx_);
  addDevicePages(svr_, ctx_);
  addGameRoutes(svr_, ctx_);
  addMediaRoutes(svr_, ctx_);
  addUploadRoutes(svr_, ctx_);
  addStorageRoutes(svr_, ctx_);
  addReleaseRoutes(svr_, ctx_);
  addSitePages(svr_, ctx_);
  addControlRoutes(svr_, ctx_);

  svr_.set_error_handler(fillEmptyError);
  svr_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, {500, "internal", "internal error"});
      });
  svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    auto delay = ctx_.faults.delay();
    if (delay.count() > 0 && !req.path.starts_with("/_control/")) {
      sleep_(delay);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  if (logRequests) {
    svr_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
  }
  // httplib's default also sets SO_REUSEPORT, which would let a second server
  // share a taken port without an error.
  svr_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Short idle keep-alive so that stopping does not wait on idle connections;
  // a longer read timeout for builds sent over a slow link.
  svr_.set_keep_alive_timeout(2);
  svr_.set_read_timeout(30);
}

std::optional<std::string> DevServer::bind(int port) {
  for (const char* sub : {"uploads", "media"}) {
    std::error_code ec;
    std::filesystem::create_directories(ctx_.dataDir / sub, ec);
    if (ec) return "cannot create " + (ctx_.dataDir / sub).string() + ": " + ec.message();
  }
  if (port == 0) {
    port = svr_.bind_to_any_port("127.0.0.1");
    if (port < 0) return std::string("cannot listen on 127.0.0.1");
  } else if (!svr_.bind_to_port("127.0.0.1", port)) {
    return "cannot listen on 127.0.0.1:" + std::to_string(port);
  }
  port_ = port;
  ctx_.siteBase = "http://127.0.0.1:" + std::to_string(port);
  return std::nullopt;
}

std::string DevServer::apiBase() const { return ctx_.siteBase + kApiPrefix; }

std::optional<std::string> DevServer::start() {
  listenEnded_ = false;
  try {
    thread_ = std::thread([this] {
      svr_.listen_after_bind();
      listenEnded_ = true;
    });
  } catch (const std::system_error& e) {
    return std::string("cannot start the server thread: ") + e.what();
  }
  // stop() only takes effect once the server runs; wait for that so that a
  // quick start-stop cannot leave the thread listening.
  while (!svr_.is_running() && !listenEnded_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

void DevServer::stop() {
  svr_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace devserver

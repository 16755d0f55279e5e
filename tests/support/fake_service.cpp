#include "support/fake_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "support/wait.h"

namespace tolvane::test {

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) { start(); }

FakeService::FakeService(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())) {
  start();
}

void FakeService::start() {
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", h);
  server_->Post(".*", h);
  server_->Put(".*", h);
  server_->Patch(".*", h);
  server_->Delete(".*", h);
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port < 0) {
    ADD_FAILURE() << "fake service: could not bind a port on 127.0.0.1";
    return;
  }
  const bool tls = dynamic_cast<httplib::SSLServer*>(server_.get()) != nullptr;
  base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  if (!waitUntil([this] { return server_->is_running(); }, std::chrono::seconds(10)))
    ADD_FAILURE() << "fake service: not listening on port " << port << " 10 s after binding it";
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  if (!verified_) verify();
}

FakeService& FakeService::expect(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  pending_.push_back({method, path, std::move(reply)});
  return *this;
}

void FakeService::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.target.empty() ? req.path : req.target;
  for (const auto& [k, v] : req.headers) {
    std::string key = k;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // httplib adds the peer's and our own address as pseudo headers.
    if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port")
      continue;
    rec.headers[key] = v;
  }
  rec.body = req.body;
  for (const auto& [name, file] : req.files)
    rec.form[name] = {file.filename, file.content_type, file.content};

  Reply reply;
  {
    std::lock_guard lock(mu_);
    received_.push_back(rec);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Expectation& e) {
      return e.method == rec.method && e.path == rec.path;
    });
    if (it == pending_.end()) {
      unexpected_.push_back(rec.method + " " + rec.path);
      res.status = 599;
      res.set_content("{\"message\":\"unexpected request\"}", "application/json");
      return;
    }
    reply = it->reply;
    pending_.erase(it);
  }
  if (reply.delayMs > 0) {
    std::unique_lock lock(mu_);
    stopping_.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return stopped_; });
  }
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  res.set_content(reply.body, reply.contentType);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mu_);
  return received_;
}

void FakeService::verify() {
  verified_ = true;
  std::lock_guard lock(mu_);
  for (const auto& u : unexpected_) ADD_FAILURE() << "unexpected request: " << u;
  for (const auto& e : pending_)
    ADD_FAILURE() << "expected request never came: " << e.method << " " << e.path;
  unexpected_.clear();
  pending_.clear();
}

}  // namespace tolvane::test

#include "harness.h"

#include <stdlib.h>

#include "sha256.h"

namespace devserver::testing {

Build makeBuild(std::size_t size, char fill) {
  Build b{std::string(size, fill), ""};
  for (std::size_t i = 0; i < size; i += 7) b.bytes[i] = static_cast<char>(i * 31);
  Sha256 h;
  h.update(b.bytes.data(), b.bytes.size());
  b.sha256 = h.hexDigest();
  return b;
}

void ServerTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "devserver-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dataDir_ = pattern;
  ServerConfig config;
  config.dataDir = dataDir_;
  config.token = kToken;
  config.clock = [this] {
    return std::chrono::steady_clock::now() + std::chrono::seconds(clockOffset_.load());
  };
  // Pauses are recorded, not taken: no test waits for the injected delay.
  config.sleep = [this](std::chrono::milliseconds d) {
    std::lock_guard lock(pausesMu_);
    pauses_.push_back(static_cast<long>(d.count()));
  };
  server_ = std::make_unique<DevServer>(config);
  auto err = server_->bind(0);
  ASSERT_FALSE(err) << *err;
  auto notStarted = server_->start();
  ASSERT_FALSE(notStarted) << *notStarted;
  client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
}

void ServerTest::TearDown() {
  client_.reset();
  server_.reset();
  std::filesystem::remove_all(dataDir_);
}

Reply ServerTest::send(httplib::Request req) {
  Reply reply;
  auto res = client_->send(req);
  if (!res) return reply;
  reply.status = res->status;
  reply.raw = res->body;
  if (res->get_header_value("Content-Type") == "application/json") {
    reply.body = Json::parse(res->body, nullptr, false);
  }
  return reply;
}

Reply ServerTest::call(const std::string& method, const std::string& path, const Json& body,
                       const std::string& token) {
  httplib::Request req;
  req.method = method;
  req.path = path;
  if (!token.empty()) req.set_header("Authorization", "Bearer " + token);
  if (!body.is_null()) {
    req.body = body.dump();
    req.set_header("Content-Type", "application/json");
  }
  return send(req);
}

std::string ServerTest::createGame(const std::string& title, const std::string& slug) {
  Json body = {{"title", title}};
  if (!slug.empty()) body["slug"] = slug;
  Reply r = call("POST", "/api/v1/creator/games", body);
  EXPECT_EQ(r.status, 201) << r.raw;
  return r.body.value("slug", "");
}

Slot ServerTest::openSlot(const std::string& slug, const Build& build, const std::string& filename,
                          const std::string& platform) {
  Reply r = call("POST", "/api/v1/creator/games/" + slug + "/uploads",
                 {{"arch", ""},
                  {"filename", filename},
                  {"platform", platform},
                  {"sha256", build.sha256},
                  {"size", build.bytes.size()}});
  EXPECT_EQ(r.status, 201) << r.raw;
  Slot slot;
  slot.uploadId = r.body.value("upload_id", "");
  slot.putUrl = r.body.value("put_url", "");
  slot.path = slot.putUrl.substr(std::min(slot.putUrl.size(), server_->siteBase().size()));
  const Json headers = r.body.value("headers", Json::object());
  for (const auto& [name, value] : headers.items()) {
    if (value.is_string()) slot.headers.emplace(name, value.get<std::string>());
  }
  return slot;
}

Reply ServerTest::put(const Slot& slot, const std::string& bytes) {
  httplib::Request req;
  req.method = "PUT";
  req.path = slot.path;
  req.headers = slot.headers;
  req.body = bytes;
  return send(req);
}

Slot ServerTest::uploaded(const std::string& slug, const Build& build,
                          const std::string& platform) {
  Slot slot = openSlot(slug, build, platform + ".zip", platform);
  EXPECT_EQ(put(slot, build.bytes).status, 201);
  return slot;
}

}  // namespace devserver::testing

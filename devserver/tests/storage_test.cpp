#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "harness.h"

namespace devserver::testing {
namespace {

class StorageTest : public ServerTest {
 protected:
  std::string stored(const Slot& slot) {
    std::ifstream in(dataDir_ / "uploads" / slot.uploadId, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int releaseStatus(const std::string& slug, const Slot& slot) {
    return call("POST", "/api/v1/creator/games/" + slug + "/releases",
                {{"version", "1.0.0"},
                 {"channel", "stable"},
                 {"notes_md", ""},
                 {"publish", true},
                 {"builds", {{{"upload_id", slot.uploadId}, {"platform", "windows"}}}}})
        .status;
  }
};

TEST_F(StorageTest, SlotPointsAtTheDevserversStorage) {
  std::string slug = createGame("Slots");
  Slot zip = openSlot(slug, makeBuild(10));
  EXPECT_EQ(zip.putUrl, server_->siteBase() + "/storage/" + zip.uploadId);
  EXPECT_EQ(zip.headers.find("Content-Type")->second, "application/zip");
  EXPECT_EQ(zip.headers.find("X-Upload-Token")->second.size(), 32u);

  Slot exe = openSlot(slug, makeBuild(10), "game.gba", "gba");
  EXPECT_EQ(exe.headers.find("Content-Type")->second, "application/octet-stream");
  EXPECT_NE(exe.headers.find("X-Upload-Token")->second, zip.headers.find("X-Upload-Token")->second);
}

TEST_F(StorageTest, SlotRefusals) {
  std::string slug = createGame("Slot Rules");
  const Build b = makeBuild(10);
  Json good = {{"arch", "x64"},
               {"filename", "w.zip"},
               {"platform", "windows"},
               {"sha256", b.sha256},
               {"size", 10}};
  struct Row {
    const char* name;
    std::function<void(Json&)> change;
    int status;
    const char* code;
  } rows[] = {
      {"unknown platform", [](Json& j) { j["platform"] = "dos"; }, 400, "invalid_platform"},
      {"empty platform", [](Json& j) { j["platform"] = ""; }, 400, "invalid_platform"},
      {"short sha", [](Json& j) { j["sha256"] = "abc"; }, 400, "invalid_sha256"},
      {"path as filename", [](Json& j) { j["filename"] = "../w.zip"; }, 400, "invalid_filename"},
      {"negative size", [](Json& j) { j["size"] = -1; }, 400, "invalid_field"},
      {"size as text", [](Json& j) { j["size"] = "10"; }, 400, "invalid_field"},
      {"no sha", [](Json& j) { j.erase("sha256"); }, 400, "invalid_field"},
      {"too large", [](Json& j) { j["size"] = 9ll << 30; }, 413, "too_large"},
  };
  for (const auto& row : rows) {
    Json body = good;
    row.change(body);
    Reply r = call("POST", "/api/v1/creator/games/" + slug + "/uploads", body);
    EXPECT_EQ(r.status, row.status) << row.name << ": " << r.raw;
    EXPECT_EQ(r.body.value("error", ""), row.code) << row.name;
  }
  EXPECT_EQ(call("POST", "/api/v1/creator/games/" + slug + "/uploads", good).status, 201);
  EXPECT_EQ(call("POST", "/api/v1/creator/games/nope/uploads", good).status, 404);
}

TEST_F(StorageTest, PutChecksLengthDigestAndHeadersBeforeStoring) {
  std::string slug = createGame("Puts");
  const Build build = makeBuild(200000);
  Slot slot = openSlot(slug, build);
  std::string flipped = build.bytes;
  flipped[1234] ^= 1;

  struct Row {
    const char* name;
    std::function<void(httplib::Request&)> change;
    int status;
    const char* code;
  } rows[] = {
      {"body one byte short", [](httplib::Request& r) { r.body.pop_back(); }, 400, "size_mismatch"},
      {"other bytes", [&](httplib::Request& r) { r.body = flipped; }, 400, "sha256_mismatch"},
      {"no upload token", [](httplib::Request& r) { r.headers.erase("X-Upload-Token"); }, 403,
       "invalid_upload_token"},
      {"wrong upload token",
       [](httplib::Request& r) {
         r.headers.erase("X-Upload-Token");
         r.set_header("X-Upload-Token", std::string(32, '0'));
       },
       403, "invalid_upload_token"},
      {"wrong content type",
       [](httplib::Request& r) {
         r.headers.erase("Content-Type");
         r.set_header("Content-Type", "text/plain");
       },
       415, "wrong_content_type"},
  };
  for (const auto& row : rows) {
    httplib::Request req;
    req.method = "PUT";
    req.path = slot.path;
    req.headers = slot.headers;
    req.body = build.bytes;
    row.change(req);
    Reply r = send(req);
    EXPECT_EQ(r.status, row.status) << row.name << ": " << r.raw;
    EXPECT_EQ(r.body.value("error", ""), row.code) << row.name;
    EXPECT_EQ(releaseStatus(slug, slot), 409) << row.name << ": refused body counted as stored";
  }

  Reply ok = put(slot, build.bytes);
  EXPECT_EQ(ok.status, 201) << ok.raw;
  EXPECT_EQ(stored(slot), build.bytes);
  EXPECT_FALSE(std::filesystem::exists(dataDir_ / "uploads" / (slot.uploadId + ".part")));
  // A retry of the same body replaces it until a release takes it.
  EXPECT_EQ(put(slot, build.bytes).status, 200);
  EXPECT_EQ(releaseStatus(slug, slot), 201);
  Reply late = put(slot, build.bytes);
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.body["error"], "upload_used");
}

TEST_F(StorageTest, ChunkedBodyIsRefused) {
  const Build build = makeBuild(1000);
  Slot slot = openSlot(createGame("Chunks"), build);
  auto res = client_->Put(
      slot.path, slot.headers,
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset < build.bytes.size()) {
          sink.write(build.bytes.data() + offset, build.bytes.size() - offset);
        } else {
          sink.done();
        }
        return true;
      },
      "application/zip");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 411);
  EXPECT_FALSE(std::filesystem::exists(dataDir_ / "uploads" / slot.uploadId));
}

TEST_F(StorageTest, UnknownSlotIsNotFound) {
  Slot ghost{"up_000", "", "/storage/up_000", {{"Content-Type", "application/zip"}}};
  Reply r = put(ghost, "abc");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["error"], "not_found");
}

// A client that waits for "100 Continue" learns of a refusal before it sends
// the body, so a large build is not sent in vain.
TEST_F(StorageTest, RefusalComesBeforeTheBodyWhenTheClientWaits) {
  const Build build = makeBuild(5000000);
  Slot slot = openSlot(createGame("Early"), build);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server_->port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string head = "PUT " + slot.path +
                     " HTTP/1.1\r\nHost: x\r\nContent-Type: application/zip\r\n"
                     "X-Upload-Token: wrong\r\nContent-Length: 5000000\r\n"
                     "Expect: 100-continue\r\n\r\n";
  ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  char buf[512] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 403", 0), 0u) << buf;
}

}  // namespace
}  // namespace devserver::testing

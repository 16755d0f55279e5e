#include "publish/upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "publish/byte_count.h"
#include "publish/package.h"
#include "publish/progress.h"
#include "publish/sha256.h"
#include "support/fake_clock.h"
#include "support/fake_service.h"
#include "support/string_sink.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

TEST(HumanBytes, Table) {
  const struct {
    int64_t n;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1000000000, "953.7 MB"},
      {5368709120, "5.0 GB"},
      {INT64_MAX, "8.0 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanBytes(c.n), c.text) << c.n;
}

TEST(ProgressLine, Format) {
  EXPECT_EQ(
      progressLine(1400000, 3500000),
      "  \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
      "\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591"
      "  40.0% 1.3 MB / 3.3 MB");
  std::string empty;
  for (int i = 0; i < 25; ++i) empty += "\u2591";
  // An empty file sent whole is all of it, as any finished upload.
  std::string whole;
  for (int i = 0; i < 25; ++i) whole += "\u2588";
  EXPECT_EQ(progressLine(0, 0), "  " + whole + " 100.0% 0 B / 0 B");
  EXPECT_EQ(progressLine(0, 10), "  " + empty + "   0.0% 0 B / 10 B");
  // A narrower bar, and none.
  EXPECT_EQ(progressLine(50, 100, 6), "  \u2588\u2588\u2588\u2591\u2591\u2591  50.0% 50 B / 100 B");
  EXPECT_EQ(progressLine(50, 100, 0), "   50.0% 50 B / 100 B");
  // A file that grew: the bar stays at 25 cells.
  std::string full;
  for (int i = 0; i < 25; ++i) full += "\u2588";
  EXPECT_EQ(progressLine(300, 100), "  " + full + " 300.0% 300 B / 100 B");
}

TEST(ArchiveName, Table) {
  const struct {
    const char* base;
    const char* platform;
    const char* name;
  } cases[] = {
      {"windows", "windows", "windows.zip"},
      {"Game", "linux", "Game-linux.zip"},
      {"Game.app", "macos", "Game-macos.zip"},
      {"MacGame.app", "macos", "MacGame.zip"},
      {"mac", "macos", "mac-macos.zip"},
      {"osx", "macos", "osx-macos.zip"},
      {"Game.APP", "macos", "Game.APP-macos.zip"},
      {"Tool.app", "windows", "Tool.app-windows.zip"},
      {"windows", "Windows", "windows-Windows.zip"},
      {"Game", "", "Game.zip"},
      {".", "web", ".-web.zip"},
      {"WebBuild", "web", "WebBuild.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(archiveName(c.base, c.platform), c.name) << c.base;
}

using test::FakeClock;

// Which counts of bytes sent become frames: on a terminal at most one per
// 200 ms and only when the count moved; elsewhere one per 5 s; the first and
// the last always.
TEST(ProgressBar, FramesFollowTheBytesSent) {
  struct Step {
    int afterMs;
    int64_t sent;
  };
  const struct {
    const char* name;
    bool terminal;
    std::vector<Step> steps;
    std::vector<int64_t> frames;
  } cases[] = {
      {"nothing sent yet draws nothing", true, {{0, 0}, {300, 0}}, {}},
      {"a small file's only frame is its last", true, {{0, 0}, {10, 100}}, {100}},
      {"terminal: 200 ms apart",
       true,
       {{0, 10}, {100, 20}, {100, 30}, {199, 40}, {1, 50}, {500, 60}, {0, 100}},
       {10, 30, 50, 60, 100}},
      {"terminal: a count that stands still is not redrawn",
       true,
       {{0, 10}, {300, 10}, {300, 10}, {300, 20}},
       {10, 20}},
      {"pipe: 5 s apart, first and last",
       false,
       {{0, 1}, {1000, 20}, {4000, 40}, {4999, 60}, {1, 70}, {100, 100}, {100, 100}},
       {1, 40, 70, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    std::vector<std::string> drawn;
    progressBar bar(100, clock, c.terminal, [&](const std::string& s) { drawn.push_back(s); });
    for (const auto& step : c.steps) {
      clock.t += std::chrono::milliseconds(step.afterMs);
      bar.update(step.sent);
    }
    std::vector<std::string> want;
    for (int64_t f : c.frames) want.push_back("\r" + progressLine(f, 100) + (f == 100 ? "\n" : ""));
    EXPECT_EQ(drawn, want);
  }
}

// A frame shorter than the one before covers all of it, and only then do
// its bytes differ from the line itself: "1024.0 KB" becomes "1.0 MB".
TEST(ProgressBar, AShorterFrameCoversTheLongerOneBefore) {
  const int64_t total = 2000000;
  FakeClock clock;
  std::string drawn;
  progressBar bar(total, clock, false, [&](const std::string& s) { drawn += s; });
  bar.update(1048575);
  clock.t += std::chrono::seconds(6);
  bar.update(1048576);
  clock.t += std::chrono::seconds(6);
  bar.update(1900000);
  bar.finish();
  const std::string longer = progressLine(1048575, total), shorter = progressLine(1048576, total);
  ASSERT_EQ(longer.size(), shorter.size() + 3);
  const auto covering = [&](const std::string& frame) {
    return frame + std::string(utf8::length(longer) - utf8::length(frame), ' ');
  };
  EXPECT_EQ(drawn, "\r" + longer + "\r" + shorter + "   \r" +
                       covering(progressLine(1900000, total)) + "\r" +
                       covering(progressLine(total, total)) + "\n");
}

// Whatever the terminal's width, no frame reaches its last column, so none
// wraps and each is drawn over the one before instead of below it; where
// the numbers alone do not fit, the last frame is the only one.
TEST(ProgressBar, FramesFitTheTerminal) {
  const int64_t total = 14155776;  // 13.5 MB
  for (const int columns : {80, 53, 52, 40, 30, 24, 10}) {
    SCOPED_TRACE(columns);
    FakeClock clock;
    std::vector<std::string> drawn;
    progressBar bar(
        total, clock, true, [&](const std::string& s) { drawn.push_back(s); },
        [columns] { return columns; });
    for (int k = 0; k < 7; ++k) {  // seven frames on the way, then the last
      clock.t += std::chrono::seconds(1);
      bar.update(1 + k * (total / 7));
    }
    bar.finish();
    ASSERT_FALSE(drawn.empty());
    const std::string full = "\r" + progressLine(total, total) + "\n";
    const auto width = [](const std::string& frame) {
      return utf8::length(frame) - 1 - (frame.back() == '\n');
    };
    for (size_t i = 0; i + 1 < drawn.size(); ++i) {
      ASSERT_EQ(drawn[i][0], '\r');
      EXPECT_LT(width(drawn[i]), size_t(columns)) << drawn[i];
    }
    // The last frame fits too, or, where not even its numbers fit, is the
    // whole line, once.
    const bool numbersFit = utf8::length(progressLine(total, total, 0)) < size_t(columns);
    if (numbersFit) {
      EXPECT_EQ(drawn.size(), 8u);
      EXPECT_LT(width(drawn.back()), size_t(columns)) << drawn.back();
    } else {
      EXPECT_EQ(drawn.back(), full);
    }
    if (columns == 10) {
      EXPECT_EQ(drawn, std::vector<std::string>{full});
    }
    // A terminal wide enough gets the whole bar, byte for byte.
    if (width(full) < size_t(columns)) {
      EXPECT_EQ(drawn.back(), full);
    }
  }
}

class PutFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FakeService storage;
  FakeClock clock;
  test::StringSink stdoutSink, stderrSink;
  Output out{false, stdoutSink, stderrSink};
  http::Client client{0};
  std::string file;
  PutFile() {
    file = dir.write("a.zip", "archive bytes").string();
    client.setFollowRedirects(false);
  }
  Error put(const std::map<std::string, std::string>& headers = {}) {
    return putFile(client, storage.base() + "/s/1", headers, file, 13, clock, out);
  }
};

TEST_F(PutFile, DeclaredLengthSlotHeadersAndNothingOfOurs) {
  storage.expect("PUT", "/s/1", 204, "");
  EXPECT_FALSE(put({{"x-upload-token", "abc"}, {"Content-Type", "application/zip"}}).failed());
  const std::string err = stderrSink.text;
  const auto req = storage.requests().at(0);
  EXPECT_EQ(req.body, "archive bytes");
  EXPECT_EQ(req.header("content-length"), "13");
  EXPECT_EQ(req.header("x-upload-token"), "abc");
  EXPECT_EQ(req.header("content-type"), "application/zip");
  EXPECT_FALSE(req.hasHeader("authorization"));
  EXPECT_FALSE(req.hasHeader("user-agent"));
  EXPECT_FALSE(req.hasHeader("transfer-encoding"));
  EXPECT_EQ(err, "\r" + progressLine(13, 13) + "\n");
  EXPECT_EQ(stdoutSink.text, "");
  EXPECT_TRUE(clock.sleeps.empty());
}

// Framing headers that agree with the body are the transport's to send;
// they go out once, with the body's own values.
TEST_F(PutFile, FramingHeadersThatAgreeWithTheBodyAreKept) {
  storage.expect("PUT", "/s/1", 200, "");
  const std::string host = storage.base().substr(7);
  EXPECT_FALSE(put({{"content-length", "13"}, {"Host", host}, {"x-amz-acl", "private"}}).failed());
  const auto req = storage.requests().at(0);
  EXPECT_EQ(req.body, "archive bytes");
  EXPECT_EQ(req.header("content-length"), "13");
  EXPECT_EQ(req.header("host"), host);
  EXPECT_EQ(req.header("x-amz-acl"), "private");

  const auto refused = slotHeaders({{"Content-Length", "12"}}, storage.base() + "/s/1", 13);
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.error().message(),
            "refusing the upload slot: its header \"Content-Length\" disagrees with the file's 13 "
            "bytes");
  EXPECT_TRUE(slotHeaders({{"Host", "127.0.0.1:1"}}, storage.base() + "/s/1", 13).failed());
}

// A proxy setting that is no address is a configuration error: said once,
// without its login, and not tried again.
TEST_F(PutFile, AProxySettingThatIsNoAddressIsSaidOnce) {
  http::Client proxied(0, [](const std::string& name) -> std::optional<std::string> {
    if (name == "HTTP_PROXY") return "http://u:s3cret@proxy.test:99999";
    return std::nullopt;
  });
  const Error e = putFile(proxied, storage.base() + "/s/1", {}, file, 13, clock, out);
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.message(),
            "HTTP_PROXY \"http://proxy.test:99999\" is not a proxy address (expected "
            "http://host:port)");
  EXPECT_EQ(stderrSink.text, "");
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(PutFile, FailsTwiceThenSucceeds) {
  storage.expect("PUT", "/s/1", 500, " boom\n")
      .expect("PUT", "/s/1", 307, "")
      .expect("PUT", "/s/1", 200, "");
  EXPECT_FALSE(put().failed());
  const std::string err = stderrSink.text;
  const std::string bar = "\r" + progressLine(13, 13) + "\n";
  EXPECT_EQ(err, bar + "\n  retrying (1/3): storage returned 500: boom\n" + bar +
                     "\n  retrying (2/3): storage returned 307: Temporary Redirect\n" + bar);
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 4000}));
}

TEST_F(PutFile, JsonModeDrawsAndAnnouncesNothingButStillPauses) {
  storage.expect("PUT", "/s/1", 500, "").expect("PUT", "/s/1", 200, "");
  const Output json{true, stdoutSink, stderrSink};
  EXPECT_FALSE(putFile(client, storage.base() + "/s/1", {}, file, 13, clock, json).failed());
  EXPECT_EQ(stderrSink.text, "");
  EXPECT_EQ(stdoutSink.text, "");
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000}));
}

TEST_F(PutFile, AlwaysRefusedGivesTheLastErrorAfterThreeAttempts) {
  for (int i = 0; i < 3; ++i) storage.expect("PUT", "/s/1", 403, " denied\n");
  const Error e = put();
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.message(), "storage returned 403: denied");
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 4000}));
}

TEST_F(PutFile, UnopenableFileFailsAtOnceAndAFileThatGrewFailsTheAttempt) {
  const Error missing =
      putFile(client, storage.base() + "/s/1", {}, dir.str() + "/nope", 1, clock, out);
  EXPECT_EQ(stderrSink.text, "");
  ASSERT_TRUE(missing.failed());
  EXPECT_EQ(missing.message(), "open " + dir.str() + "/nope: no such file or directory");
  EXPECT_TRUE(clock.sleeps.empty());

  // Declared 5 bytes, the file holds 13: every attempt fails before the
  // storage sees a complete request.
  const Error grew = putFile(client, storage.base() + "/s/1", {}, file, 5, clock, out);
  ASSERT_TRUE(grew.failed());
  EXPECT_NE(grew.message().find("grew while it was uploaded"), std::string::npos) << grew.message();
  EXPECT_EQ(clock.sleeps.size(), 2u);
}

// The transport asks an upload's body for large blocks, so that a big build
// goes up in few reads, each straight into the transport's buffer.
TEST(UploadBody, IsReadInLargeBlocks) {
  struct Recording : http::BodySource {
    std::string data = std::string(3 << 20, 'x');
    size_t at = 0;
    size_t largest = 0;
    Result<size_t> read(char* buf, size_t n) override {
      largest = std::max(largest, n);
      n = std::min(n, data.size() - at);
      std::memcpy(buf, data.data() + at, n);
      at += n;
      return n;
    }
  } body;
  test::FakeService storage;
  storage.expect("PUT", "/s/big", 201, "");
  http::Client client(0);
  http::Request req;
  req.method = "PUT";
  req.url = storage.base() + "/s/big";
  req.source = &body;
  req.length = static_cast<int64_t>(body.data.size());
  const auto answer = client.send(req);
  ASSERT_FALSE(answer.failed()) << answer.error().message();
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(storage.requests().at(0).body.size(), body.data.size());
  EXPECT_GE(body.largest, 256u * 1024);
}

TEST(Sha256File, EmptyAndKnownContent) {
  test::TempDir dir;
  EXPECT_EQ(*sha256File(dir.write("e", "").string()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*sha256File(dir.write("abc", "abc").string()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(sha256File(dir.str() + "/missing").failed());
}

}  // namespace
}  // namespace tolvane

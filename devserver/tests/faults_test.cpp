#include <chrono>

#include "harness.h"

namespace devserver::testing {
namespace {

using FaultsTest = ServerTest;

TEST_F(FaultsTest, NextUploadsFailWithTheChosenStatus) {
  const Build build = makeBuild(100);
  Slot slot = openSlot(createGame("Flaky"), build);
  Reply set = call("POST", "/_control/fail-uploads", {{"count", 2}, {"status", 503}}, "");
  ASSERT_EQ(set.status, 200) << set.raw;

  for (int attempt = 1; attempt <= 2; ++attempt) {
    Reply r = put(slot, build.bytes);
    EXPECT_EQ(r.status, 503) << "attempt " << attempt;
    EXPECT_EQ(r.body.value("error", ""), "injected_failure");
  }
  EXPECT_EQ(put(slot, build.bytes).status, 201);
}

TEST_F(FaultsTest, DelayHoldsEveryAnswerUntilSwitchedOff) {
  using Clock = std::chrono::steady_clock;
  ASSERT_EQ(call("POST", "/_control/delay", {{"ms", 300}}, "").status, 200);
  auto begin = Clock::now();
  EXPECT_EQ(call("GET", "/api/v1/me").status, 200);
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(300));

  ASSERT_EQ(call("POST", "/_control/delay", {{"ms", 0}}, "").status, 200);
  begin = Clock::now();
  EXPECT_EQ(call("GET", "/api/v1/me").status, 200);
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(300));
}

TEST_F(FaultsTest, ControlRefusesNonsense) {
  struct Row {
    const char* path;
    Json body;
  } rows[] = {
      {"/_control/fail-uploads", {{"count", -1}}},
      {"/_control/fail-uploads", {{"count", 1}, {"status", 200}}},
      {"/_control/fail-uploads", {{"status", 500}}},
      {"/_control/delay", {{"ms", -5}}},
      {"/_control/delay", {{"ms", "100"}}},
      {"/_control/delay", Json::array()},
  };
  for (const auto& row : rows) {
    Reply r = call("POST", row.path, row.body, "");
    EXPECT_EQ(r.status, 400) << row.path << " " << row.body.dump();
  }
}

}  // namespace
}  // namespace devserver::testing

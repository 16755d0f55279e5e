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
  ASSERT_EQ(call("POST", "/_control/delay", {{"ms", 300}}, "").status, 200);
  EXPECT_EQ(call("GET", "/api/v1/me").status, 200);
  EXPECT_EQ(call("GET", "/api/v1/creator/games").status, 200);
  // Control calls themselves are never held.
  EXPECT_EQ(pauses(), (std::vector<long>{300, 300}));

  ASSERT_EQ(call("POST", "/_control/delay", {{"ms", 0}}, "").status, 200);
  EXPECT_EQ(call("GET", "/api/v1/me").status, 200);
  EXPECT_EQ(pauses(), (std::vector<long>{300, 300}));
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

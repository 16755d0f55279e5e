#include <gtest/gtest.h>

#include "options.h"

namespace devserver {
namespace {

TEST(OptionsTest, ReadsEveryFlagInBothSpellings) {
  auto r = parseOptions({"--port", "8080", "--data=/tmp/d", "--token", "abc",
                         "--fail-uploads=3:503", "--delay-ms", "250"});
  ASSERT_FALSE(r.failed()) << r.error();
  EXPECT_EQ(r.value().port, 8080);
  EXPECT_EQ(r.value().dataDir, "/tmp/d");
  EXPECT_EQ(r.value().token, "abc");
  EXPECT_EQ(r.value().failUploads, 3);
  EXPECT_EQ(r.value().failStatus, 503);
  EXPECT_EQ(r.value().delayMs, 250);

  auto plain = parseOptions({"--fail-uploads", "2"});
  ASSERT_FALSE(plain.failed());
  EXPECT_EQ(plain.value().failUploads, 2);
  EXPECT_EQ(plain.value().failStatus, 500);
}

TEST(OptionsTest, RefusesBadValues) {
  const std::vector<std::vector<std::string>> rows = {
      {"--port", "70000"},
      {"--port", "80x"},
      {"--port"},
      {"--token", "a b"},
      {"--token="},
      {"--fail-uploads", "2:200"},
      {"--fail-uploads", "-1"},
      {"--fail-uploads", "x:500"},
      {"--delay-ms", "-1"},
      {"--verbose"},
      {"stray"},
  };
  for (const auto& args : rows) {
    EXPECT_TRUE(parseOptions(args).failed()) << args[0] << (args.size() > 1 ? " " + args[1] : "");
  }
}

}  // namespace
}  // namespace devserver

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slug.h"

namespace devserver {
namespace {

TEST(SlugTest, FromTitle) {
  struct Row {
    std::string title, slug;
  } rows[] = {
      {"Star Path", "star-path"},
      {"Hello, World!", "hello--world"},
      {"--Cool_Game 2--", "cool-game-2"},
      {"\xC3\x9Cn\xC3\xAF"
       "code Game",
       "n-code-game"},  // each code point gives one "-"
      {"a\xF0\x9F\x8E\xAE"
       "b",
       "a-b"},
      {"a\xFF\xFE"
       "b",
       "a--b"},  // stray bytes count one by one
      {"!!!", ""},
      {std::string(70, 'a'), std::string(64, 'a')},
      {std::string(63, 'a') + " b", std::string(63, 'a')},  // no "-" left at the cut
  };
  for (const auto& row : rows) EXPECT_EQ(slugFromTitle(row.title), row.slug) << row.title;
}

TEST(SlugTest, Validity) {
  for (const std::string& good :
       std::vector<std::string>{"a", "star-path", "hello--world", "2048"}) {
    EXPECT_TRUE(isValidSlug(good)) << good;
  }
  for (const std::string& bad : std::vector<std::string>{"", "-a", "a-", "Star", "a b", "a/b",
                                                         "a_b", std::string(65, 'a')}) {
    EXPECT_FALSE(isValidSlug(bad)) << bad;
  }
}

}  // namespace
}  // namespace devserver

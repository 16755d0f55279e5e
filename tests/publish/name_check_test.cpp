/*
 * Feeds hand-written walks, one entry at a time, to a name check and compares the names it reports
 * with those expected. The check remembers what it has seen, so entries must come in walk order, a
 * folder before what it holds, and every walk gets a fresh check. The same walks run with the
 * Windows rules on and off, which separates names only Windows refuses from names refused
 * everywhere. The last test covers the cap on kept findings and the lines made from them.
 */
#include "publish/name_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

struct Walked {
  std::string name;
  bool folder = false;
};

// The names found in a walk, in order.
std::vector<std::string> found(bool windows, const std::vector<Walked>& walk) {
  nameCheck check(windows);
  for (const Walked& w : walk) {
    buildEntry e;
    e.Name = w.name;
    e.Kind = w.folder ? buildEntry::kind::folder : buildEntry::kind::file;
    check.see(e);
  }
  std::vector<std::string> names;
  for (const auto& f : check.report().Findings) names.push_back(f.Name);
  // Holds only while a walk has no more findings than the check keeps; past that, Total goes on
  // counting and the list does not.
  EXPECT_EQ(check.report().Total, static_cast<int64_t>(names.size()));
  return names;
}

// Clashes are judged among the entries of one folder. "data" clashes with "Data" and is reported
// once, while "data/x" is not reported again. "a/F" is free although "a/sub/f" came just before
// it, since that name belongs to "a/sub".
TEST(NameCheck, WindowsNames) {
  const struct {
    const char* name;
    std::vector<Walked> walk;
    std::vector<std::string> want;
  } cases[] = {
      {"device names with and without extensions, in any case",
       {{"COM1.txt"}, {"con .txt"}, {"lpt9"}, {"nul.tar.gz"}, {"Prn"}},
       {"COM1.txt", "con .txt", "lpt9", "nul.tar.gz", "Prn"}},
      {"names that only look like devices",
       {{"COM0"}, {"CONSOLE"}, {"auxiliary.txt"}, {"LPT10"}},
       {}},
      {"characters Windows refuses",
       {{"a<b"}, {"q?"}, {"star*"}, {"pipe|"}, {"tab\tname"}},
       {"a<b", "q?", "star*", "pipe|", "tab\tname"}},
      {"a clash inside one folder, found on the folder, not on what it holds",
       {{"Data", true}, {"Data/x"}, {"data", true}, {"data/x"}},
       {"data"}},
      {"the same name in two folders is no clash",
       {{"a", true}, {"a/Readme"}, {"b", true}, {"b/README"}, {"b/sub", true}, {"b/sub/readme"}},
       {}},
      {"a folder left behind does not hold its names",
       {{"a", true}, {"a/sub", true}, {"a/sub/f"}, {"a/F"}},
       {}},
      {"letter case beyond ASCII",
       {{"\xC3\x89t\xC3\xA9"}, {"\xC3\xA9t\xC3\xA9"}},
       {"\xC3\xA9t\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(true, c.walk), c.want);
    // Other platforms unpack all of these.
    EXPECT_EQ(found(false, c.walk), std::vector<std::string>{});
  }
}

// The byte FF occurs nowhere in UTF-8. "dir\xFF/inner.txt" is not reported, because its own last
// element is fine and the folder has been reported already.
TEST(NameCheck, BytesThatAreNotUtf8AreFoundOnEveryPlatformOnce) {
  const std::vector<Walked> walk = {
      {"bad\xFF\xFEname.txt"}, {"ok-\xC3\xA9.txt"}, {"dir\xFF", true}, {"dir\xFF/inner.txt"}};
  for (bool windows : {false, true}) {
    EXPECT_EQ(found(windows, walk), (std::vector<std::string>{"bad\xFF\xFEname.txt", "dir\xFF"}));
  }
}

TEST(NameCheck, KeepsTheFirstFindingsAndCountsTheRest) {
  nameCheck check(true);
  for (size_t i = 0; i < nameCheck::kKept + 20; ++i) {
    buildEntry e;
    // The final dot makes each name a finding, and the number keeps the names from clashing with
    // one another.
    e.Name = "f" + std::to_string(i) + ".";
    check.see(e);
  }
  EXPECT_EQ(check.report().Findings.size(), nameCheck::kKept);
  EXPECT_EQ(check.report().Total, static_cast<int64_t>(nameCheck::kKept + 20));
  // The closing line counts from Total, not from the kept list: kKept + 20 findings less the 2
  // shown make 118, so kKept is 100 here, and changing it changes this text.
  const auto lines = nameNotices(check.report(), 2);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "warning: \"f0.\" ends in a dot, which Windows drops",
                       "warning: \"f1.\" ends in a dot, which Windows drops",
                       "warning: \u2026 and 118 more names like these",
                   }));
}

}  // namespace
}  // namespace tolvane

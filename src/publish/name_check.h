#pragma once

// Names in a build that an unpacker may not give back as they are: names
// that are not valid UTF-8 (Linux takes any bytes), and, for a Windows
// build, names Windows cannot create or tells apart only by letter case.
// Nothing is refused: the creator may know better, so these are warnings.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "publish/build_walk.h"

namespace tolvane {

struct nameFinding {
  std::string Name;     // the entry's name in the archive
  std::string Problem;  // completes a sentence that starts with the quoted name
};

struct nameReport {
  // The first findings, in the walk's order; Total counts them all.
  std::vector<nameFinding> Findings;
  int64_t Total = 0;
};

class nameCheck {
 public:
  // Findings past this many are counted, not kept.
  static constexpr size_t kKept = 100;

  // `windows`: the build is for Windows. `found` hears of each kept finding
  // as the walk meets it.
  explicit nameCheck(bool windows, std::function<void(const nameFinding&)> found = {});

  // Looks at one entry of the walk, in the walk's order.
  void see(const buildEntry& entry);

  const nameReport& report() const { return report_; }

 private:
  void add(const std::string& name, std::string problem);
  void checkWindows(const std::string& name, const std::string& base, bool isFolder);

  bool windows_;
  std::function<void(const nameFinding&)> found_;
  nameReport report_;
  // The folders from the walk's start down to the current one, each with
  // its entries' names seen so far, by their lower-cased form: on Windows
  // two names clash only within one folder.
  struct folder {
    std::string name;  // "" for the packed folder itself
    std::unordered_map<std::string, std::string> lowered;
  };
  std::vector<folder> folders_;
};

// The notices a push prints: the kept findings up to `shown`, then a count
// of the rest.
std::vector<std::string> nameNotices(const nameReport& report, size_t shown);
std::string nameNotice(const nameFinding& finding);

}  // namespace tolvane

#include "publish/name_check.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "base/quote.h"
#include "base/utf8.h"
#include "platform/platform.h"

namespace tolvane {
namespace {

// The device names Windows keeps in every folder, with or without an
// extension ("aux.txt" is the device too).
bool isDeviceName(const std::string& base) {
  std::string stem = base.substr(0, base.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (auto n : kPlain) {
    if (stem == n) return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Why Windows cannot create a file of this name, or "".
std::string windowsProblem(const std::string& base) {
  if (isDeviceName(base)) return "is a name Windows keeps for a device";
  for (const char c : base) {
    if (c == '\\') return "holds \"\\\", which Windows unpacks as a folder separator";
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return std::string("holds \"") + c + "\", which Windows does not allow in a name";
    if (static_cast<unsigned char>(c) < 0x20)
      return "holds a control character, which Windows does not allow in a name";
  }
  if (base.ends_with('.')) return "ends in a dot, which Windows drops";
  if (base.ends_with(' ')) return "ends in a blank, which Windows drops";
  return "";
}

}  // namespace

nameCheck::nameCheck(bool windows, std::function<void(const nameFinding&)> found)
    : windows_(windows), found_(std::move(found)) {}

void nameCheck::see(const buildEntry& entry) {
  const std::string& name = entry.Name;
  const size_t slash = name.find_last_of('/');
  const std::string_view base = slash == std::string::npos
                                    ? std::string_view(name)
                                    : std::string_view(name).substr(slash + 1);
  // Checked element by element, so that only the folder is named when the
  // bad bytes are in a folder's name.
  if (!utf8::isValid(base))
    add(name,
        "is not valid UTF-8: it is stored as its bytes, without the UTF-8 flag, so unpackers may "
        "show it differently");
  if (windows_) checkWindows(name, std::string(base), entry.Kind == buildEntry::kind::folder);
}

void nameCheck::checkWindows(const std::string& name, const std::string& base, bool isFolder) {
  const std::string parent =
      name.size() > base.size() ? name.substr(0, name.size() - base.size() - 1) : "";
  // The walk is depth first: the entry's folder is on the stack, below any
  // folders the walk has left since.
  if (folders_.empty()) folders_.push_back({"", {}});
  while (folders_.size() > 1 && folders_.back().name != parent) folders_.pop_back();
  if (std::string problem = windowsProblem(base); !problem.empty()) add(name, std::move(problem));
  const auto [earlier, isNew] = folders_.back().lowered.emplace(platform::lowerText(base), base);
  if (!isNew)
    add(name, "differs from " + quote(earlier->second) +
                  " only in letter case; on Windows one overwrites the other");
  if (isFolder) folders_.push_back({name, {}});
}

void nameCheck::add(const std::string& name, std::string problem) {
  ++report_.Total;
  if (report_.Findings.size() >= kKept) return;
  report_.Findings.push_back({name, std::move(problem)});
  if (found_) found_(report_.Findings.back());
}

std::string nameNotice(const nameFinding& finding) {
  return "warning: " + quote(finding.Name) + " " + finding.Problem;
}

std::vector<std::string> nameNotices(const nameReport& report, size_t shown) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < report.Findings.size() && i < shown; ++i)
    lines.push_back(nameNotice(report.Findings[i]));
  if (report.Total > static_cast<int64_t>(lines.size()))
    lines.push_back("warning: \u2026 and " + std::to_string(report.Total - lines.size()) +
                    " more names like these");
  return lines;
}

}  // namespace tolvane

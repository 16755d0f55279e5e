/*
 * Clears away temporary files that earlier writes left beside a target, by listing its folder and
 * matching each name strictly before removing anything.
 */
#include "platform/replace_names.h"

#include "platform/files.h"
#include "platform/platform.h"

namespace tolvane::platform {

bool isReplaceLeftover(const std::string& file, const std::string& name) {
  const std::string prefix = file + kReplaceSuffix;
  if (!name.starts_with(prefix)) return false;
  const size_t rest = name.size() - prefix.size();
  // For "config.json", the name "config.json.tmp-Ab3xYz" leaves 6 characters and passes, while
  // "config.json.tmp-old" leaves 3 and is kept.
  if (rest < 6 || rest > 12) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    const char ch = name[i];
    const bool alnum =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!alnum) return false;
  }
  return true;
}

void removeLeftovers(const std::string& path) {
  const char sep = pathSeparator();
  // Both separators count on Windows; only "/" elsewhere.
  const auto cut = sep == '/' ? path.find_last_of('/') : path.find_last_of("/\\");
  // "/a.json" cuts at 0 and keeps "/" as its folder; a bare "a.json" is looked for in ".".
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
  const std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
  auto entries = listDir(folder);
  if (entries.failed()) return;
  for (const auto& entry : *entries) {
    if (!isReplaceLeftover(file, entry.name)) continue;
    const std::string leftover = folder + sep + entry.name;
    auto st = entry.status ? Result<FileInfo>(*entry.status) : linkStatus(leftover);
    // removeTree deletes recursively, so this check keeps a folder with a matching name from being
    // lost.
    if (!st.failed() && st->isRegular) removeTree(leftover);
  }
}

}  // namespace tolvane::platform

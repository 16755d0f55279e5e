#include "publish/package.h"

#include <algorithm>

#include "base/path.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "publish/name_check.h"
#include "publish/own_files.h"
#include "publish/zip_dir.h"

namespace tolvane {
namespace {

// Name warnings a push prints before it only counts them.
constexpr size_t kNamesShown = 5;

std::string cutTrailingSeparators(std::string p) {
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  return p;
}

}  // namespace

std::string archiveName(const std::string& base, const std::string& platform) {
  std::string name = base;
  const bool macApp = platform == "macos" && base.ends_with(".app");
  if (platform::lowerText(base).find(platform) == std::string::npos && !macApp)
    name += "-" + platform;
  if (name.ends_with(".app")) name.resize(name.size() - 4);
  if (platform == "macos" && platform::lowerText(name).find("mac") == std::string::npos)
    name += "-macos";
  return name + ".zip";
}

packPlan planPacking(const std::string& platform, const std::string& folderPath) {
  const std::string base = lastElement(folderPath);
  packPlan plan{folderPath, "", archiveName(base, platform)};
  if (base.ends_with(".app")) {
    const std::string trimmed = cutTrailingSeparators(folderPath);
    const auto sep = trimmed.find_last_of("/\\");
    plan.root =
        sep == std::string::npos ? "." : (sep == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, sep));
    plan.bundle = base;
  }
  return plan;
}

std::string execEntryName(const std::string& bundle, std::string exec) {
  std::replace(exec.begin(), exec.end(), '\\', '/');
  while (exec.starts_with("./")) exec.erase(0, 2);
  if (exec.empty() || bundle.empty() || exec.starts_with(bundle + "/")) return exec;
  return bundle + "/" + exec;
}

Result<preparedFile> prepareFile(const std::string& platform, const std::string& buildPath,
                                 const std::string& exec, const ignoreRules& rules,
                                 const Output& out) {
  const auto st = platform::status(buildPath);
  if (st.failed()) return st.error();
  if (!st->isDir) return preparedFile{buildPath, std::nullopt, std::nullopt};

  const packPlan plan = planPacking(platform, buildPath);
  auto temp = platform::TempFolder::create("tolvane-");
  if (temp.failed()) return temp.error();
  out.notice("  zipping " + buildPath + "\u2026");

  const std::string archive = temp->path() + "/" + plan.archiveName;
  // The first few are told as the walk meets them, so that a long packing
  // can be stopped; the rest are counted at its end.
  size_t told = 0;
  nameCheck names(platform == "windows", [&](const nameFinding& finding) {
    if (told++ < kNamesShown) out.notice(nameNotice(finding));
  });
  packExtras extras;
  extras.exec = exec;
  extras.names = &names;
  std::vector<std::string> own;
  extras.ownLeftOut = &own;
  auto digest = zipDir(archive, plan.root, plan.bundle, rules, {}, extras);
  if (digest.failed()) return digest.error();  // the temporary folder goes with `temp`
  for (const std::string& path : own) out.notice("note: " + ownFileLeftOut(path));
  if (names.report().Total > static_cast<int64_t>(kNamesShown)) {
    out.notice(nameNotices(names.report(), kNamesShown).back());
  }
  return preparedFile{archive, std::move(*temp), std::move(*digest)};
}

}  // namespace tolvane

#include <algorithm>

#include "publish/push_plan.h"
#include "publish/version_order.h"

namespace tolvane {
namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The game's platforms that no build of a stable push has: the main
// download of those goes when this release becomes the latest.
std::vector<std::string> platformsLeftOut(const pushPlan& plan, const gameLookup& game) {
  std::vector<std::string> missing;
  for (const auto& platform : game.Platforms) {
    const bool pushed =
        std::any_of(plan.Builds.begin(), plan.Builds.end(),
                    [&](const buildPlan& b) { return b.Item.Platform == platform; });
    if (!pushed && std::find(missing.begin(), missing.end(), platform) == missing.end())
      missing.push_back(platform);
  }
  return missing;
}

}  // namespace

Result<gameCheck> checkGame(client& c, const pushPlan& plan) {
  auto found = lookUpGame(c, plan.Slug);
  if (found.failed()) return found.error();
  gameCheck check;
  check.Game = *found;
  if (!found->Found) {
    if (!plan.Manifest || plan.Manifest->Title.empty()) return gameNotFound(plan.Slug);
    check.Create = true;
    return check;
  }
  const std::string& latest = found->LatestVersion;
  if (!latest.empty() && latest == plan.Version) {
    if (!plan.SkipExisting) return versionAlreadyOut(plan.Slug, plan.Version);
    check.AlreadyOut = true;
    return check;
  }
  if (!latest.empty()) {
    if (auto order = compareVersions(plan.Version, latest); order && *order < 0)
      check.Warnings.push_back(plan.Version + " is lower than " + latest +
                               ", the latest version of " + plan.Slug + ": the page would show " +
                               plan.Version + " as the latest release");
  }
  if (plan.Channel == "stable") {
    if (auto missing = platformsLeftOut(plan, *found); !missing.empty())
      check.Warnings.push_back("this stable release of " + plan.Slug + " has no build for " +
                               joined(missing) +
                               ", which the game offers now: players may lose those downloads; "
                               "push them too, or pass --beta");
  }
  return check;
}

std::string alreadyOutNotice(const pushPlan& plan) {
  return plan.Slug + " " + plan.Version +
         " is already out (the service's latest version of the game); nothing to push "
         "(--skip-existing)";
}

}  // namespace tolvane

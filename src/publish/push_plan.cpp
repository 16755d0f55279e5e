#include "publish/push_plan.h"

#include <algorithm>

#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "catalogue/platform_guess.h"
#include "catalogue/platform_names.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "publish/package.h"
#include "service/records.h"

namespace tolvane {

namespace {

// A path that is not there is named as such before anything is said of its
// platform: "no such file" is the mistake to fix, not the name.
Result<std::vector<pushItem>> buildList(const args& a, const manifest* m) {
  std::vector<pushItem> items;
  if (!a.positional.empty()) {
    for (const auto& path : a.positional) {
      if (auto st = platform::status(path); st.failed())
        return Error::wrap(path + ": ", st.error());
      std::string platform = a.get("platform");
      if (platform.empty()) platform = guessPlatform(lastElement(path));
      if (platform.empty())
        return Error::make("can't tell the platform of " + path + "; add --platform " +
                           joinedPlatformNames("|"));
      items.push_back({platform, a.get("arch"), a.get("exec"), path});
    }
  } else if (m && !m->Builds.empty()) {
    // Taken as written, an empty platform included: the service decides.
    for (const auto& b : m->Builds) {
      if (auto st = platform::status(b.Path); st.failed())
        return Error::wrap(b.Path + ": ", st.error());
      items.push_back({b.Platform, b.Arch, b.Exec, b.Path});
    }
  } else {
    return Error::make(
        "nothing to push: pass build paths or list them under \"builds\" in tolvane.json");
  }
  return items;
}

// Whether the archive of a folder build will hold the file at `inArchive`:
// it is there, a file, and neither it nor a folder above it is left out.
bool archiveHolds(const packPlan& pack, const ignoreRules& rules, const std::string& inArchive) {
  std::string rel = inArchive;
  if (!pack.bundle.empty()) {
    if (!rel.starts_with(pack.bundle + "/")) return false;
    rel.erase(0, pack.bundle.size() + 1);
  }
  if (rel.empty() || rel.starts_with("/")) return false;
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
    const std::string folder = rel.substr(0, slash);
    const std::string name = folder.substr(folder.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == ".." || name == ".git" ||
        rules.ignores(folder, true))
      return false;
  }
  const std::string name = rel.substr(rel.find_last_of('/') + 1);
  if (name == "." || name == ".." || rules.ignores(rel, false)) return false;
  const std::string start = pack.bundle.empty() ? pack.root : pack.root + "/" + pack.bundle;
  auto st = platform::status(start + "/" + rel);
  return !st.failed() && !st->isDir;
}

// What must be in a folder build, checked before anything is sent: the
// executable it names (refused when missing) and, for the web, the page
// that starts it (a warning: the service may start it otherwise).
Error checkContents(const pushItem& item, const ignoreRules& rules,
                    std::vector<std::string>& warnings) {
  auto st = platform::status(item.Path);
  if (st.failed() || !st->isDir) return {};
  const packPlan pack = planPacking(item.Platform, item.Path);
  if (!item.Exec.empty() && !archiveHolds(pack, rules, execEntryName(pack.bundle, item.Exec)))
    return Error::make(item.Path + ": the executable " + quote(item.Exec) +
                       " is not in this build; give --exec (or \"exec\") as a path inside it");
  if (item.Platform == "web" && !archiveHolds(pack, rules, "index.html"))
    warnings.push_back("the web build " + item.Path +
                       " has no index.html at its root, so its page may not start");
  return {};
}

// Opens the file and lets it go: what cannot be read now would fail the
// push after earlier builds went up.
Error checkReadable(const std::string& path) {
  auto file = platform::InputFile::open(path);
  if (file.failed()) return file.error();
  return {};
}

Error inspectBuild(buildPlan& build, const ignoreRules& rules) {
  const pushItem& item = build.Item;
  auto st = platform::status(item.Path);
  if (st.failed()) return Error::wrap(item.Path + ": ", st.error());
  if (!st->isDir) {
    if (Error e = checkReadable(item.Path); e.failed()) return Error::wrap(item.Path + ": ", e);
    build.Archive = lastElement(item.Path);
    build.Tally = walkTally{1, static_cast<int64_t>(st->size), 0};
    return {};
  }
  const packPlan pack = planPacking(item.Platform, item.Path);
  nameCheck names(item.Platform == "windows");
  auto tally = walkBuild(pack.root, pack.bundle, rules, [&](const buildEntry& entry) {
    names.see(entry);
    return entry.Kind == buildEntry::kind::file ? checkReadable(entry.Path) : Error();
  });
  if (tally.failed()) return Error::wrap(item.Path + ": ", tally.error());
  build.Packed = true;
  build.Archive = pack.archiveName;
  build.Tally = *tally;
  build.Names = names.report();
  return {};
}

// "1.5.0-rc.1", "2.0-beta2", "1.0.0-alpha", "3.1-pre": a pre-release part
// that starts with one of the words people use for one.
bool looksLikePreRelease(const std::string& version) {
  const size_t dash = version.find('-');
  if (dash == std::string::npos) return false;
  const std::string tail = utf8::asciiLower(std::string_view(version).substr(dash + 1));
  const std::string word = tail.substr(0, tail.find_first_not_of("abcdefghijklmnopqrstuvwxyz"));
  for (const char* known :
       {"alpha", "beta", "rc", "pre", "preview", "dev", "nightly", "canary", "snapshot", "a", "b"})
    if (word == known) return true;
  return false;
}

// The manifest's patterns and those of --ignore apply together.
Result<ignoreRules> ignorePatterns(const args& a, const manifest* m) {
  std::vector<std::string> patterns;
  if (m) patterns = m->Ignore;
  if (auto more = splitList(a.get("ignore")))
    patterns.insert(patterns.end(), more->begin(), more->end());
  return ignoreRules::parse(patterns);
}

}  // namespace

Result<pushPlan> planPush(const Context& ctx) {
  const args& a = ctx.args;
  if (Error e = ctx.client.needAuth(); e.failed()) return e;
  pushPlan plan;
  plan.Version = std::string(utf8::trimSpace(a.get("version")));
  if (!plan.Version.empty() && plan.Version[0] == 'v') plan.Version.erase(0, 1);
  if (plan.Version.empty()) return Error::make("--version is required (e.g. --version 1.2.0)");

  auto loaded = loadManifest();
  if (loaded.failed()) return loaded.error();
  plan.Manifest = std::move(*loaded);
  const manifest* m = plan.Manifest ? &*plan.Manifest : nullptr;
  plan.Slug = a.get("game");
  if (plan.Slug.empty() && m) plan.Slug = m->Game;
  if (plan.Slug.empty())
    return Error::make(
        "which game? pass --game <slug> or run `tolvane init` to create tolvane.json");

  plan.Notes = a.get("notes");
  if (auto file = a.get("notes-file"); !file.empty()) {
    auto text = platform::readFile(file);
    if (text.failed()) return text.error();
    plan.Notes = *text;
  }
  plan.Beta = a.has("beta");
  plan.Draft = a.has("draft");
  plan.PublishGame = a.has("publish-game");
  if (!plan.Beta && looksLikePreRelease(plan.Version))
    plan.Warnings.push_back(plan.Version +
                            " looks like a pre-release but goes to the stable channel; pass "
                            "--beta to keep it off the main download");

  auto items = buildList(a, m);
  if (items.failed()) return items.error();
  auto rules = ignorePatterns(a, m);
  if (rules.failed()) return rules.error();
  plan.Ignore = std::move(*rules);
  for (const auto& item : *items) {
    if (Error e = checkContents(item, plan.Ignore, plan.Warnings); e.failed()) return e;
  }
  for (auto& item : *items) {
    buildPlan build;
    build.Item = std::move(item);
    plan.Builds.push_back(std::move(build));
  }
  return plan;
}

Error inspectBuilds(pushPlan& plan, size_t from) {
  for (size_t i = from; i < plan.Builds.size(); ++i) {
    if (Error e = inspectBuild(plan.Builds[i], plan.Ignore); e.failed()) return e;
  }
  return {};
}

Result<gameLookup> lookUpGame(client& c, const std::string& slug) {
  // Only the status and the latest version are looked at, for a notice and a
  // check: an answer that says nothing of them, or says it oddly, is no
  // failure.
  gameResp game;
  const BodyDecoder lenient = [&game](std::string_view body) {
    (void)json::read(body, game);
    return Error();
  };
  Error e = c.doRequestWith("GET", "/games/" + slug, std::nullopt, &lenient);
  if (!e.failed()) return gameLookup{true, game.Status, game.LatestVersion};
  const apiError* api = e.findApi();
  if (!api || api->Status != 404) return e;
  return gameLookup{};
}

Error versionAlreadyOut(const std::string& slug, const std::string& version) {
  return Error::make(slug + " " + version +
                     " is already out (the service's latest version of the game); pass a new "
                     "--version");
}

Error gameNotFound(const std::string& slug) {
  return Error::make("game " + quote(slug) +
                     " not found in your account; create it with `tolvane init --title \u2026` or "
                     "`tolvane create`");
}

}  // namespace tolvane

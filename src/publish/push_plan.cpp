#include "publish/push_plan.h"

#include <algorithm>

#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "catalogue/platform_check.h"
#include "catalogue/platform_guess.h"
#include "catalogue/platform_names.h"
#include "catalogue/which_game.h"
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
    // The service refuses an unknown name only after the upload.
    if (const std::string given = a.get("platform"); !given.empty())
      if (const std::string problem = platformProblem(given); !problem.empty())
        return Error::make("--platform: " + problem);
  } else if (m && !m->Builds.empty()) {
    // Taken as written, an empty platform included: the service decides.
    for (const auto& b : m->Builds) {
      if (!b.Platform.empty())
        if (const std::string problem = platformProblem(b.Platform); !problem.empty())
          return Error::make(std::string(kManifestFile) + ": the build " + b.Path + ": " + problem);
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

// What must be in a folder build, checked before anything is sent: the
// executable it names (refused when missing) and, for the web, the page
// that starts it (a warning: the service may start it otherwise). Asked of
// the walk that packs, so that a link, an ignored folder or an odd name
// gives the same answer here as in the archive.
Error checkContents(const pushItem& item, const ignoreRules& rules,
                    std::vector<std::string>& warnings) {
  const bool web = item.Platform == "web";
  if (item.Exec.empty() && !web) return {};
  auto st = platform::status(item.Path);
  if (st.failed() || !st->isDir) return {};
  const packPlan pack = planPacking(item.Platform, item.Path);
  const std::string exec = item.Exec.empty() ? "" : execEntryName(pack.bundle, item.Exec);
  bool execFound = false, pageFound = false;
  auto walked = walkBuild(pack.root, pack.bundle, rules, [&](const buildEntry& entry) {
    if (entry.Kind == buildEntry::kind::folder) return Error();
    if (!exec.empty() && entry.Name == exec) execFound = true;
    if (entry.Name == "index.html") pageFound = true;
    return Error();
  });
  // A walk that fails here fails again, with its reason, when the build is
  // inspected or packed.
  if (walked.failed()) return {};
  if (!exec.empty() && !execFound)
    return Error::make(item.Path + ": the executable " + quote(item.Exec) +
                       " is not in this build; give --exec (or \"exec\") as a path inside it");
  if (web && !pageFound)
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

// A value flag must get a value of its own. Taken from the next argument,
// a switch (`--version --dry-run`, `--notes --draft`) would turn a check
// into a release, or a draft into a public one; a flag with nothing behind
// it (`--notes` last, or before "--") would make a release with empty
// notes. A value behind "=" is the user's own word and taken as it is.
Error checkValues(const CommandSpec& command, const args& a) {
  for (const auto& [name, value] : a.flags) {
    const FlagSpec* spec = findFlag(command, name);
    if (!spec || spec->kind == FlagKind::Switch) continue;
    const ValueFrom from = a.valueFrom(name);
    if (from == ValueFrom::Nothing)
      return Error::make("--" + name + " needs a value, but nothing follows it; give --" + name +
                         " its value, or leave it out");
    if (from != ValueFrom::NextArgument) continue;
    if (value == "--")
      return Error::make("--" + name + " needs a value, but the next argument is --; give --" +
                         name + " its value first");
    const size_t dashes = value.find_first_not_of('-');
    if (dashes == 0 || dashes == std::string::npos) continue;
    const std::string flag = value.substr(dashes, value.find('=') - dashes);
    if (findFlag(command, flag))
      return Error::make("--" + name + " needs a value, but the next argument is the flag " +
                         value + "; give --" + name + " its value first");
  }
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
  if (Error e = checkValues(ctx.command, a); e.failed()) return e;
  if (Error e = ctx.client.needAuth(); e.failed()) return e;
  pushPlan plan;
  plan.Version = std::string(utf8::trimSpace(a.get("version")));
  if (!plan.Version.empty() && plan.Version[0] == 'v') plan.Version.erase(0, 1);
  if (plan.Version.empty()) return Error::make("--version is required (e.g. --version 1.2.0)");

  auto loaded = loadManifest();
  if (loaded.failed()) return loaded.error();
  plan.Manifest = std::move(*loaded);
  const manifest* m = plan.Manifest ? &*plan.Manifest : nullptr;
  auto game = whichGame(a, m);
  if (game.failed()) return game.error();
  plan.Slug = *game;

  plan.Notes = a.get("notes");
  if (auto file = a.get("notes-file"); !file.empty()) {
    auto text = platform::readFile(file);
    if (text.failed()) return text.error();
    plan.Notes = *text;
  }
  plan.Beta = a.has("beta");
  plan.Draft = a.has("draft");
  plan.PublishGame = a.has("publish-game");
  plan.SkipExisting = a.has("skip-existing");
  plan.Channel = plan.Beta ? "beta" : "stable";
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
  if (!e.failed())
    return gameLookup{true, game.Status, game.LatestVersion,
                      game.Platforms.value_or(std::vector<std::string>{})};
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

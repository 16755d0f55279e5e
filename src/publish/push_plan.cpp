#include "publish/push_plan.h"

#include <algorithm>

#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "catalogue/platform_guess.h"
#include "cli/flag_check.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "publish/package.h"
#include "service/records.h"

namespace tolvane {

// A push cannot be taken back, so a flag it does not know (a typo such as
// --draf) is refused rather than ignored.
const std::vector<std::string_view> kPushFlags = {
    "game", "version", "notes", "notes-file",   "platform", "arch",
    "exec", "beta",    "draft", "publish-game", "dry-run",  "ignore"};

namespace {

Result<std::vector<pushItem>> buildList(const args& a, const manifest* m) {
  std::vector<pushItem> items;
  if (!a.positional.empty()) {
    for (const auto& path : a.positional) {
      std::string platform = a.get("platform");
      if (platform.empty()) platform = guessPlatform(lastElement(path));
      if (platform.empty())
        return Error::make("can't tell the platform of " + path +
                           "; add --platform windows|macos|linux|web|android|gba");
      items.push_back({platform, a.get("arch"), a.get("exec"), path});
    }
  } else if (m && !m->Builds.empty()) {
    for (const auto& b : m->Builds) {
      if (utf8::trimSpace(b.Platform).empty())
        return Error::make("can't tell the platform of " + b.Path +
                           "; give its entry in tolvane.json a \"platform\": "
                           "windows|macos|linux|web|android|gba");
      items.push_back({b.Platform, b.Arch, b.Exec, b.Path});
    }
  } else {
    return Error::make(
        "nothing to push: pass build paths or list them under \"builds\" in tolvane.json");
  }
  return items;
}

// A build that is not there fails the push before anything is uploaded.
Error checkBuilds(const std::vector<pushItem>& items) {
  for (const auto& item : items) {
    if (auto st = platform::status(item.Path); st.failed())
      return Error::wrap(item.Path + ": ", st.error());
  }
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

// A switch swallowed as another flag's value (`--version --dry-run`,
// `--notes --draft`) would turn a check into a release, or a draft into a
// public one: refused rather than taken as text.
Error checkSwallowedFlags(const args& a) {
  for (const auto& [name, value] : a.flags) {
    const size_t dashes = value.find_first_not_of('-');
    if (dashes == 0 || dashes == std::string::npos) continue;
    const std::string flag = value.substr(dashes);
    const bool known = std::find(kPushFlags.begin(), kPushFlags.end(), flag) != kPushFlags.end() ||
                       std::find(globalFlags.begin(), globalFlags.end(), flag) != globalFlags.end();
    if (known)
      return Error::make("--" + name + " needs a value, but the next argument is the flag " +
                         value + "; give --" + name + " its value first");
  }
  return {};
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
  if (const auto unknown = unknownFlags(a, kPushFlags); !unknown.empty())
    return Error::make("unknown flag --" + unknown.front() + " for push" +
                       didYouMean(unknown.front(), kPushFlags));
  if (Error e = checkSwallowedFlags(a); e.failed()) return e;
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

  auto items = buildList(a, m);
  if (items.failed()) return items.error();
  auto rules = ignorePatterns(a, m);
  if (rules.failed()) return rules.error();
  plan.Ignore = std::move(*rules);
  if (Error e = checkBuilds(*items); e.failed()) return e;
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
  auto answer = c.send("GET", "/games/" + slug, std::nullopt);
  if (answer.failed()) return answer.error();
  Error e = decodeResp<gameResp>(*answer, nullptr);
  if (!e.failed()) {
    // Only the status is looked at, and only for a notice: an answer that
    // says nothing of it is no failure.
    gameResp game;
    (void)json::read(answer->body, game);
    return gameLookup{true, game.Status};
  }
  const apiError* api = e.findApi();
  if (!api || api->Status != 404) return e;
  return gameLookup{};
}

Error gameNotFound(const std::string& slug) {
  return Error::make("game " + quote(slug) +
                     " not found in your account; create it with `tolvane init --title \u2026` or "
                     "`tolvane create`");
}

}  // namespace tolvane

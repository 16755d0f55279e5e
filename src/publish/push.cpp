#include <map>

#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "catalogue/create.h"
#include "catalogue/manifest.h"
#include "catalogue/platform_guess.h"
#include "cli/flag_check.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "publish/package.h"
#include "publish/publish.h"
#include "publish/upload.h"
#include "service/config.h"
#include "service/records.h"

namespace tolvane {

struct uploadResp {
  std::string UploadID;
  std::string PutURL;
  std::map<std::string, std::string> Headers;
};

struct built {
  std::string UploadID;
  std::string Platform;
  std::string Arch;
  std::string Exec;
};

struct releaseBuild {
  std::string Platform;
  std::string Filename;
  std::string Exec;
};

struct releaseResp {
  std::string Version;
  std::optional<std::vector<releaseBuild>> Builds;
};

template <>
struct json::Record<uploadResp> {
  static const Fields<uploadResp>& fields() {
    static const Fields<uploadResp> f = {
        field("upload_id", &uploadResp::UploadID),
        field("put_url", &uploadResp::PutURL),
        field("headers", &uploadResp::Headers),
    };
    return f;
  }
};

template <>
struct json::Record<built> {
  static const Fields<built>& fields() {
    static const Fields<built> f = {
        field("upload_id", &built::UploadID),
        field("platform", &built::Platform),
        field("arch", &built::Arch, Empty::Omit),
        field("exec", &built::Exec, Empty::Omit),
    };
    return f;
  }
};

template <>
struct json::Record<releaseBuild> {
  static const Fields<releaseBuild>& fields() {
    static const Fields<releaseBuild> f = {
        field("platform", &releaseBuild::Platform),
        field("filename", &releaseBuild::Filename),
        field("exec", &releaseBuild::Exec),
    };
    return f;
  }
};

template <>
struct json::Record<releaseResp> {
  static const Fields<releaseResp>& fields() {
    static const Fields<releaseResp> f = {
        field("version", &releaseResp::Version),
        field("builds", &releaseResp::Builds),
    };
    return f;
  }
};

namespace {

struct pushItem {
  std::string Platform;
  std::string Arch;
  std::string Exec;
  std::string Path;
};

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
    for (const auto& b : m->Builds) items.push_back({b.Platform, b.Arch, b.Exec, b.Path});
  } else {
    return Error::make(
        "nothing to push: pass build paths or list them under \"builds\" in tolvane.json");
  }
  return items;
}

// Makes sure the game exists, creating it from the manifest's title when the
// service does not know it. Gives the page's status ("" when not told).
Result<std::string> checkGame(client& c, const Output& out, const std::string& slug,
                              const manifest* m) {
  auto answer = c.send("GET", "/games/" + slug, std::nullopt);
  if (answer.failed()) return answer.error();
  Error e = decodeResp<gameResp>(*answer, nullptr);
  if (!e.failed()) {
    // Only the status is looked at, and only for a notice: an answer that
    // says nothing of it is no failure.
    gameResp game;
    (void)json::read(answer->body, game);
    return game.Status;
  }
  const apiError* api = e.findApi();
  if (!api || api->Status != 404) return e;
  if (!m || m->Title.empty())
    return Error::make(
        "game " + quote(slug) +
        " not found in your account; create it with `tolvane init --title \u2026` or "
        "`tolvane create`");
  auto game = createGame(c, m->Title, slug, m);
  if (game.failed()) return game.error();
  out.notice("Created game " + game->Slug);
  return game->Status;
}

// Everything that can be known before the first request that changes
// something: a build that is not there fails the push before any upload.
Error checkBuilds(const std::vector<pushItem>& items) {
  for (const auto& item : items) {
    if (auto st = platform::status(item.Path); st.failed())
      return Error::wrap(item.Path + ": ", st.error());
  }
  return {};
}

// Packs, hashes, announces and uploads one build; its temporary archive is
// gone when this returns, whatever happened.
Result<built> pushOne(Context& ctx, http::Client& uploadClient, const std::string& slug,
                      const pushItem& item) {
  client& c = ctx.client;
  auto prepared = prepareFile(item.Platform, item.Path, ctx.out);
  if (prepared.failed()) return Error::wrap(item.Path + ": ", prepared.error());
  const std::string fileName = lastElement(prepared->path);

  // An archive was hashed as it was written; a plain file is read once for it.
  if (!prepared->digest) {
    auto st = platform::status(prepared->path);
    if (st.failed()) return st.error();
    auto sha = sha256File(prepared->path);
    if (sha.failed()) return sha.error();
    prepared->digest = fileDigest{*sha, static_cast<int64_t>(st->size)};
  }
  const int64_t size = prepared->digest->size;
  ctx.out.notice("\u2191 " + fileName + " (" + item.Platform + ", " + humanBytes(size) + ")");

  json::Pairs slot;
  slot.set("arch", item.Arch).set("filename", fileName).set("platform", item.Platform);
  slot.set("sha256", prepared->digest->sha256).set("size", size);
  uploadResp upload;
  if (Error e = c.doRequest("POST", "/creator/games/" + slug + "/uploads", slot.value(), &upload);
      e.failed())
    return e;
  // A header that would break into extra lines on the wire is never sent.
  for (const auto& [name, value] : upload.Headers) {
    if (auto problem = http::headerProblem(name, value))
      return Error::make("upload " + fileName + ": refusing the upload slot: " + *problem);
  }
  if (Error e = putFile(uploadClient, upload.PutURL, upload.Headers, prepared->path, size,
                        ctx.clock, ctx.out);
      e.failed())
    return Error::wrap("upload " + fileName + ": ", e);
  prepared->cleanup();
  return built{upload.UploadID, item.Platform, item.Arch, item.Exec};
}

}  // namespace

// Every flag push reads. A push cannot be taken back, so a flag it does not
// know (a typo such as --draf) is refused rather than ignored.
const std::vector<std::string_view> kPushFlags = {"game",     "version",     "notes", "notes-file",
                                                  "platform", "arch",        "exec",  "beta",
                                                  "draft",    "publish-game"};

Error cmdPush(Context& ctx) {
  client& c = ctx.client;
  const args& a = ctx.args;
  if (const auto unknown = unknownFlags(a, kPushFlags); !unknown.empty())
    return Error::make("unknown flag --" + unknown.front() + " for push" +
                       didYouMean(unknown.front(), kPushFlags));
  if (Error e = c.needAuth(); e.failed()) return e;
  std::string version(utf8::trimSpace(a.get("version")));
  if (!version.empty() && version[0] == 'v') version.erase(0, 1);
  if (version.empty()) return Error::make("--version is required (e.g. --version 1.2.0)");

  const auto loaded = loadManifest();
  if (loaded.failed()) return loaded.error();
  const manifest* m = *loaded ? &**loaded : nullptr;
  std::string slug = a.get("game");
  if (slug.empty() && m) slug = m->Game;
  if (slug.empty())
    return Error::make(
        "which game? pass --game <slug> or run `tolvane init` to create tolvane.json");

  std::string notes = a.get("notes");
  if (auto file = a.get("notes-file"); !file.empty()) {
    auto text = platform::readFile(file);
    if (text.failed()) return text.error();
    notes = *text;
  }
  auto items = buildList(a, m);
  if (items.failed()) return items.error();
  if (Error e = checkBuilds(*items); e.failed()) return e;
  auto pageStatus = checkGame(c, ctx.out, slug, m);
  if (pageStatus.failed()) return pageStatus.error();

  http::Client uploadClient(0);
  // A redirect from storage counts as a failed attempt, not a second upload.
  uploadClient.setFollowRedirects(false);
  std::vector<built> uploaded;
  for (const auto& item : *items) {
    auto b = pushOne(ctx, uploadClient, slug, item);
    if (b.failed()) return b.error();
    uploaded.push_back(*b);
  }

  c.http.setTimeout(300);
  const bool draft = a.has("draft");
  json::Pairs release;
  release.set("builds", json::toValue(uploaded)).set("channel", a.has("beta") ? "beta" : "stable");
  release.set("notes_md", notes).set("publish", !draft).set("version", version);
  releaseResp created;
  if (Error e =
          c.doRequest("POST", "/creator/games/" + slug + "/releases", release.value(), &created);
      e.failed())
    return e;

  if (a.has("publish-game")) {
    json::Value status = json::Value::object();
    status["status"] = "published";
    if (Error e = c.doRequest("PATCH", "/creator/games/" + slug, status); e.failed())
      ctx.out.notice("warning: couldn't publish the game page: " + e.message());
  }

  const std::string page = siteBase(c.api) + "/games/" + slug;
  const std::string message =
      draft ? "\u2713 Saved " + slug + " " + created.Version + " as a draft release"
            : "\u2713 Released " + slug + " " + created.Version + " \u2192 " + page;
  json::Value result = json::Value::object();
  result["builds"] = json::toValue(created.Builds);
  result["game"] = slug;
  result["published"] = !draft;
  result["url"] = page;
  result["version"] = created.Version;
  ctx.out.result(message, result);
  if (!draft && !a.has("publish-game") && !pageStatus->empty() && *pageStatus != "published") {
    ctx.out.notice(
        "note: the page of " + slug + " is " +
        (*pageStatus == "draft" ? "still a draft" : *pageStatus) +
        ", so players cannot see this release yet; publish it with `tolvane update --game " + slug +
        " --status published`, or pass --publish-game next time");
  }
  return {};
}

}  // namespace tolvane

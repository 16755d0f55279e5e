#include <map>

#include "base/path.h"
#include "catalogue/create.h"
#include "platform/files.h"
#include "publish/byte_count.h"
#include "publish/dry_run.h"
#include "publish/pack_ahead.h"
#include "publish/package.h"
#include "publish/publish.h"
#include "publish/push_plan.h"
#include "publish/sha256.h"
#include "publish/storage.h"
#include "publish/upload.h"
#include "service/config.h"
#include "service/records.h"

namespace tolvane {

// The command's own records: inside this file alone, so that another
// command's record of the same name cannot take their place at link time.
namespace {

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

}  // namespace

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

// The game a push goes to, once the service has been asked.
struct pushTarget {
  std::string Slug;    // the service's: another than asked for when it created the game
  std::string Status;  // the page's status, "" when not told
};

// The game the push goes to: the one checked, or the one made from the
// manifest's title when the service did not know it.
Result<pushTarget> ensureGame(client& c, const Output& out, const pushPlan& plan,
                              const gameCheck& check) {
  if (!check.Create) return pushTarget{plan.Slug, check.Game.Status};
  auto game = createGame(c, plan.Manifest->Title, plan.Slug, &*plan.Manifest);
  if (game.failed()) return game.error();
  out.notice("Created game " + game->Slug);
  // The slug asked for may belong to someone else's game: what follows goes
  // to the one just made.
  if (game->Slug.empty()) return pushTarget{plan.Slug, game->Status};
  if (game->Slug != plan.Slug)
    out.notice("note: the service named the game " + game->Slug + ", not " + plan.Slug +
               "; set \"game\" in tolvane.json to " + game->Slug +
               " so that the next push goes to it");
  return pushTarget{game->Slug, game->Status};
}

// Packs the build, or takes a plain file as it is, with its digest and size.
Result<preparedFile> prepareBuild(const Output& out, const pushItem& item,
                                  const ignoreRules& rules) {
  auto prepared = prepareFile(item.Platform, item.Path, item.Exec, rules, out);
  if (prepared.failed()) return Error::wrap(item.Path + ": ", prepared.error());
  // An archive was hashed as it was written; a plain file is read once for it.
  if (!prepared->digest) {
    auto st = platform::status(prepared->path);
    if (st.failed()) return st.error();
    auto sha = sha256File(prepared->path);
    if (sha.failed()) return sha.error();
    prepared->digest = fileDigest{*sha, static_cast<int64_t>(st->size)};
  }
  return prepared;
}

// Asks the service where the prepared file goes.
Result<uploadResp> requestSlot(client& c, const std::string& slug, const pushItem& item,
                               const std::string& fileName, const fileDigest& digest) {
  json::Pairs slot;
  slot.set("arch", item.Arch).set("filename", fileName).set("platform", item.Platform);
  slot.set("sha256", digest.sha256).set("size", digest.size);
  auto slotPath = slugPath("/creator/games/", slug, "/uploads");
  if (slotPath.failed()) return slotPath.error();
  uploadResp upload;
  if (Error e = c.doRequest("POST", *slotPath, slot.value(), &upload); e.failed()) return e;
  return upload;
}

// Announces, asks for the slot and uploads one prepared build; its
// temporary archive is gone when this returns, whatever happened.
// `uploading` runs once the build is announced, as its upload begins.
Result<built> pushOne(Context& ctx, buildStorage& storage, const std::string& slug,
                      const pushItem& item, Result<preparedFile> prepared,
                      const std::function<void()>& uploading) {
  if (prepared.failed()) return prepared.error();
  const std::string fileName = lastElement(prepared->path);
  const fileDigest& digest = *prepared->digest;
  ctx.out.notice("\u2191 " + fileName + " (" + item.Platform + ", " + humanBytes(digest.size) +
                 ")");
  uploading();
  auto upload = requestSlot(ctx.client, slug, item, fileName, digest);
  if (upload.failed()) return upload.error();
  if (Error e =
          storage.send(storageSlot{upload->PutURL, upload->Headers}, prepared->path, digest.size);
      e.failed())
    return Error::wrap("upload " + fileName + ": ", e);
  prepared->cleanup();
  return built{upload->UploadID, item.Platform, item.Arch, item.Exec};
}

// A push that --skip-existing ends: the notice, and in JSON mode a result
// that says so.
Error skipPush(Context& ctx, const pushPlan& plan) {
  ctx.out.notice(alreadyOutNotice(plan));
  json::Value result = json::Value::object();
  result["game"] = plan.Slug;
  result["skipped"] = true;
  result["version"] = plan.Version;
  ctx.out.result("", result);
  return ctx.out.outFailure();
}

}  // namespace

Error cmdPush(Context& ctx) {
  client& c = ctx.client;
  auto plan = planPush(ctx);
  if (plan.failed()) return plan.error();
  if (ctx.args.has("dry-run")) {
    if (Error e = inspectBuilds(*plan, 0); e.failed()) return e;
    return showDryRun(ctx, *plan);
  }
  for (const std::string& warning : plan->Warnings) ctx.out.notice("warning: " + warning);
  if (Error e = inspectBuilds(*plan, 1); e.failed()) return e;
  auto check = checkGame(c, *plan);
  if (check.failed()) return check.error();
  if (check->AlreadyOut) return skipPush(ctx, *plan);
  for (const std::string& warning : check->Warnings) ctx.out.notice("warning: " + warning);
  auto target = ensureGame(c, ctx.out, *plan, *check);
  if (target.failed()) return target.error();
  const std::string& slug = target->Slug;
  const std::string& pageStatus = target->Status;

  // No limit over the whole upload, but one on standing still.
  http::Client uploadClient(http::Client::Duration(0), ctx.env);
  uploadClient.setStallLimit(ctx.limits.storageStall);
  // A redirect from storage counts as a failed attempt, not a second upload.
  uploadClient.setFollowRedirects(false);
  uploadClient.setHttp11Only(true);
  singlePut storage(uploadClient, ctx.clock, ctx.out);
  std::vector<built> uploaded;
  // The next build is packed while this one uploads.
  PackAhead ahead(ctx.out, [&](size_t i, const Output& out) {
    return prepareBuild(out, plan->Builds[i].Item, plan->Ignore);
  });
  for (size_t i = 0; i < plan->Builds.size(); ++i) {
    const auto next = [&] {
      if (i + 1 < plan->Builds.size()) ahead.start(i + 1, archiveBound(plan->Builds[i + 1]));
    };
    auto b = pushOne(ctx, storage, slug, plan->Builds[i].Item, ahead.take(i), next);
    if (b.failed()) return b.error();
    uploaded.push_back(*b);
  }

  const bool draft = plan->Draft;
  json::Pairs release;
  release.set("builds", json::toValue(uploaded)).set("channel", plan->Channel);
  release.set("notes_md", plan->Notes).set("publish", !draft).set("version", plan->Version);
  // A 2xx answer means the release exists: an answer that cannot be read in
  // full is a warning, never a failure that would have the user push again.
  auto gamePath = slugPath("/creator/games/", slug);
  if (gamePath.failed()) return gamePath.error();
  releaseResp created;
  Error unread;
  const BodyDecoder lenient = [&created, &unread](std::string_view body) {
    unread = json::read(body, created);
    return Error();
  };
  // The service checks every build before it answers: this call alone may
  // take longer.
  if (Error e = c.doRequestWith("POST", *gamePath + "/releases", release.value(), &lenient,
                                ctx.limits.release);
      e.failed())
    return e;
  std::vector<std::string> warnings;
  if (unread.failed()) {
    warnings.push_back(
        "the release was made, but the service's answer to it could not be read "
        "in full: " +
        unread.message());
    ctx.out.notice("warning: " + warnings.back());
  }

  if (plan->PublishGame) {
    json::Value status = json::Value::object();
    status["status"] = "published";
    if (Error e = c.doRequest("PATCH", *gamePath, status); e.failed())
      ctx.out.notice("warning: couldn't publish the game page: " + e.message());
  }

  const std::string page = *slugPath(siteBase(c.api()) + "/games/", slug);
  const std::string message =
      draft ? "\u2713 Saved " + slug + " " + shownText(created.Version) + " as a draft release"
            : "\u2713 Released " + slug + " " + shownText(created.Version) + " \u2192 " + page;
  json::Value result = json::Value::object();
  result["builds"] = json::toValue(created.Builds);
  result["game"] = slug;
  result["published"] = !draft;
  result["url"] = page;
  result["version"] = created.Version;
  if (!warnings.empty()) result["warnings"] = json::toValue(warnings);
  // The release is made: whoever reads the output must not take the failure
  // for a release that did not happen.
  ctx.out.result(message, result);
  if (const Error& e = ctx.out.outFailure(); e.failed()) {
    const std::string done =
        draft ? "saved " + created.Version + " as a draft" : "released " + created.Version;
    return Error::wrap(done + ", but the result could not be written: ", e);
  }
  if (!draft && !plan->PublishGame && !pageStatus.empty() && pageStatus != "published") {
    ctx.out.notice(
        "note: the page of " + slug + " is " +
        (pageStatus == "draft" ? "still a draft" : pageStatus) +
        ", so players cannot see this release yet; publish it with `tolvane update --game " + slug +
        " --status published`, or pass --publish-game next time");
  }
  return {};
}

}  // namespace tolvane

#include "catalog.h"

#include <algorithm>
#include <set>

#include "random.h"
#include "rules.h"
#include "slug.h"

namespace devserver {

namespace {

ApiError missingGame(const std::string& slug) {
  return notFound("no game \"" + slug + "\" in your account");
}

void apply(Game& g, const GameFields& f) {
  auto set = [](auto& field, const auto& value) {
    if (value) field = *value;
  };
  set(g.title, f.title);
  set(g.tagline, f.tagline);
  set(g.descriptionMd, f.descriptionMd);
  set(g.engine, f.engine);
  set(g.website, f.website);
  set(g.accent, f.accent);
  set(g.controls, f.controls);
  set(g.githubRepo, f.githubRepo);
  set(g.status, f.status);
  set(g.tags, f.tags);
  set(g.aiTools, f.aiTools);
}

}  // namespace

Game* Catalog::ownedGame(std::int64_t owner, const std::string& slug) {
  auto it = std::find_if(games_.begin(), games_.end(),
                         [&](const Game& g) { return g.slug == slug && g.owner == owner; });
  return it == games_.end() ? nullptr : &*it;
}

Result<Game> Catalog::createGame(std::int64_t owner, const std::string& slug,
                                 const GameFields& fields) {
  if (auto err = checkGameFields(fields, /*creating=*/true)) return *err;
  std::string chosen = slug.empty() ? slugFromTitle(*fields.title) : slug;
  if (slug.empty() && chosen.empty()) {
    return badRequest("invalid_slug", "the title holds no letters or digits; pass a slug");
  }
  if (!isValidSlug(chosen)) {
    return badRequest("invalid_slug",
                      "slug must be 1 to 64 of a-z, 0-9 and -, not starting or ending with -");
  }
  std::lock_guard lock(mu_);
  bool taken =
      std::any_of(games_.begin(), games_.end(), [&](const Game& g) { return g.slug == chosen; });
  if (taken) return conflict("slug_taken", "the slug \"" + chosen + "\" is already taken");
  Game g;
  g.slug = chosen;
  g.owner = owner;
  apply(g, fields);
  games_.push_back(g);
  return g;
}

std::optional<Game> Catalog::findGame(const std::string& slug) const {
  std::lock_guard lock(mu_);
  for (const auto& g : games_) {
    if (g.slug == slug) return g;
  }
  return std::nullopt;
}

std::vector<Game> Catalog::gamesOf(std::int64_t owner) const {
  std::lock_guard lock(mu_);
  std::vector<Game> out;
  std::copy_if(games_.begin(), games_.end(), std::back_inserter(out),
               [&](const Game& g) { return g.owner == owner; });
  return out;
}

std::vector<Game> Catalog::allGames() const {
  std::lock_guard lock(mu_);
  return games_;
}

Result<Game> Catalog::updateGame(std::int64_t owner, const std::string& slug,
                                 const GameFields& fields) {
  if (auto err = checkGameFields(fields, /*creating=*/false)) return *err;
  std::lock_guard lock(mu_);
  Game* g = ownedGame(owner, slug);
  if (!g) return missingGame(slug);
  apply(*g, fields);
  return *g;
}

MaybeError Catalog::addMedia(std::int64_t owner, const std::string& slug, const MediaItem& item) {
  if (!isMediaKind(item.kind)) {
    return badRequest("invalid_kind", "kind must be one of header, cover, screenshot");
  }
  std::lock_guard lock(mu_);
  Game* g = ownedGame(owner, slug);
  if (!g) return missingGame(slug);
  if (item.kind != "screenshot") {
    std::erase_if(g->media, [&](const MediaItem& m) { return m.kind == item.kind; });
  }
  g->media.push_back(item);
  media_[item.id] = item;
  return std::nullopt;
}

std::optional<MediaItem> Catalog::findMedia(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = media_.find(id);
  if (it == media_.end()) return std::nullopt;
  return it->second;
}

Result<Upload> Catalog::createUpload(std::int64_t owner, const std::string& slug,
                                     const UploadRequest& request) {
  if (auto err = checkUploadRequest(request)) return *err;
  std::lock_guard lock(mu_);
  if (!ownedGame(owner, slug)) return missingGame(slug);
  Upload u;
  u.id = "up_" + randomHex(12);
  u.slug = slug;
  u.token = randomHex(16);
  u.contentType =
      request.filename.ends_with(".zip") ? "application/zip" : "application/octet-stream";
  u.request = request;
  uploads_[u.id] = u;
  return u;
}

std::optional<Upload> Catalog::findUpload(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(id);
  if (it == uploads_.end()) return std::nullopt;
  return it->second;
}

MaybeError Catalog::beginReceiving(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(id);
  if (it == uploads_.end()) return notFound("no upload \"" + id + "\"");
  if (it->second.released) {
    return conflict("upload_used", "this upload belongs to a release and cannot be replaced");
  }
  if (it->second.receiving) {
    return conflict("upload_in_progress", "another upload to this slot is under way");
  }
  it->second.receiving = true;
  return std::nullopt;
}

void Catalog::endReceiving(const std::string& id, bool stored) {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(id);
  if (it == uploads_.end()) return;
  it->second.receiving = false;
  if (stored) it->second.stored = true;
}

Result<Release> Catalog::createRelease(std::int64_t owner, const std::string& slug,
                                       const ReleaseRequest& request) {
  if (auto err = checkReleaseRequest(request)) return *err;
  std::lock_guard lock(mu_);
  Game* g = ownedGame(owner, slug);
  if (!g) return missingGame(slug);
  for (const auto& r : g->releases) {
    if (r.version == request.version) {
      return conflict("version_exists", "version " + request.version + " already exists");
    }
  }
  Release release{request.version, request.channel, request.notesMd, request.publish, {}};
  for (const auto& b : request.builds) {
    auto it = uploads_.find(b.uploadId);
    if (it == uploads_.end())
      return badRequest("unknown_upload", "no upload \"" + b.uploadId + "\"");
    const Upload& u = it->second;
    if (u.slug != slug) {
      return badRequest("upload_wrong_game", "upload " + u.id + " belongs to another game");
    }
    if (!u.stored || u.receiving) {
      return conflict("upload_not_finished", "upload " + u.id + " has not been completed");
    }
    if (u.released) return conflict("upload_used", "upload " + u.id + " is already released");
    if (u.request.platform != b.platform) {
      return badRequest("platform_mismatch",
                        "upload " + u.id + " was made for " + u.request.platform);
    }
    release.builds.push_back({u.id, b.platform, b.arch.empty() ? u.request.arch : b.arch, b.exec,
                              u.request.filename, u.request.size});
  }
  for (const auto& b : release.builds) uploads_[b.uploadId].released = true;
  // The game's version and platforms are those of its main download: the
  // latest published stable release. A beta shows beside it, never in place.
  if (release.published && release.channel == "stable") {
    std::set<std::string> platforms;
    for (const auto& b : release.builds) platforms.insert(b.platform);
    g->latestVersion = release.version;
    g->platforms.assign(platforms.begin(), platforms.end());
  }
  g->releases.push_back(release);
  return release;
}

}  // namespace devserver

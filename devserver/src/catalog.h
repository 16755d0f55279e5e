#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace devserver {

struct MediaItem {
  std::string id;
  std::string kind;
  std::string filename;
};

struct ReleaseBuild {
  std::string uploadId;
  std::string platform;
  std::string arch;
  std::string exec;
  std::string filename;
  std::uint64_t size = 0;
};

struct Release {
  std::string version;
  std::string channel;
  std::string notesMd;
  bool published = false;
  std::vector<ReleaseBuild> builds;
};

// The page members a client may set; an absent member is left as it is.
struct GameFields {
  std::optional<std::string> title, tagline, descriptionMd, engine, website, accent, controls,
      githubRepo, status;
  std::optional<std::vector<std::string>> tags, aiTools;
};

struct Game {
  std::string slug;
  std::string title;
  std::string status = "draft";
  std::string tagline, descriptionMd, engine, website, accent, controls, githubRepo;
  std::vector<std::string> tags, aiTools;
  std::string latestVersion;  // of the latest published stable release
  std::vector<std::string> platforms;
  std::int64_t owner = 0;
  std::vector<Release> releases;
  std::vector<MediaItem> media;
};

struct UploadRequest {
  std::string filename;
  std::string platform;
  std::string arch;
  std::string sha256;
  std::uint64_t size = 0;
};

struct Upload {
  std::string id;
  std::string slug;
  std::string token;        // must come back in X-Upload-Token
  std::string contentType;  // must come back in Content-Type
  UploadRequest request;
  bool receiving = false;  // a PUT is streaming in right now
  bool stored = false;     // a complete, verified body is on disk
  bool released = false;   // part of a release; no longer replaceable
};

struct BuildRequest {
  std::string uploadId;
  std::string platform;
  std::string arch;
  std::string exec;
};

struct ReleaseRequest {
  std::string version;
  std::string channel = "stable";
  std::string notesMd;
  bool publish = false;
  std::vector<BuildRequest> builds;
};

// Games, upload slots and releases. Every call takes the one lock, so each is
// atomic (a release checks and claims its uploads in one step). Games of other
// accounts answer 404, as if they did not exist.
class Catalog {
 public:
  Result<Game> createGame(std::int64_t owner, const std::string& slug, const GameFields& fields);
  std::optional<Game> findGame(const std::string& slug) const;
  std::vector<Game> gamesOf(std::int64_t owner) const;
  std::vector<Game> allGames() const;
  Result<Game> updateGame(std::int64_t owner, const std::string& slug, const GameFields& fields);

  // Header and cover replace the earlier one; screenshots add up.
  MaybeError addMedia(std::int64_t owner, const std::string& slug, const MediaItem& item);
  std::optional<MediaItem> findMedia(const std::string& id) const;

  Result<Upload> createUpload(std::int64_t owner, const std::string& slug,
                              const UploadRequest& request);
  std::optional<Upload> findUpload(const std::string& id) const;
  // Claims the slot for one PUT at a time; refused while another PUT streams
  // or once the upload belongs to a release.
  MaybeError beginReceiving(const std::string& id);
  void endReceiving(const std::string& id, bool stored);

  Result<Release> createRelease(std::int64_t owner, const std::string& slug,
                                const ReleaseRequest& request);

 private:
  Game* ownedGame(std::int64_t owner, const std::string& slug);

  mutable std::mutex mu_;
  std::vector<Game> games_;  // in creation order
  std::map<std::string, Upload> uploads_;
  std::map<std::string, MediaItem> media_;
};

}  // namespace devserver

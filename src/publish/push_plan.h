#pragma once

// What a push will do, settled before the first request that changes
// something: shared by the push itself and by its dry run.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "catalogue/manifest.h"
#include "command/context.h"
#include "publish/build_walk.h"
#include "publish/ignore.h"

namespace tolvane {

struct pushItem {
  std::string Platform;
  std::string Arch;
  std::string Exec;
  std::string Path;
};

// What one build goes up as: a packed folder (its archive's name and what
// the walk found) or a plain file (its own name and size).
struct buildPlan {
  pushItem Item;
  bool Packed = false;
  std::string Archive;
  walkTally Tally;
};

struct pushPlan {
  std::string Slug;
  std::string Version;
  std::string Notes;
  bool Beta = false;
  bool Draft = false;
  bool PublishGame = false;
  std::vector<buildPlan> Builds;
  ignoreRules Ignore;
  std::optional<manifest> Manifest;
};

// Every flag push reads.
extern const std::vector<std::string_view> kPushFlags;

// Reads the flags and the manifest and checks everything that can be known
// locally: the flags, the version, the game, the notes file, the ignore
// patterns, and every build: there, with a platform, and (walked as packing
// will walk it, every file opened) readable to the end. A build that would
// fail half-way is found before anything is sent.
Result<pushPlan> planPush(const Context& ctx);

// What the service says of the game: whether it exists and, if it says,
// its page's status.
struct gameLookup {
  bool Found = false;
  std::string Status;
};
Result<gameLookup> lookUpGame(client& c, const std::string& slug);

// The error a push meets when the game is missing and the manifest has no
// title to create it from.
Error gameNotFound(const std::string& slug);

}  // namespace tolvane

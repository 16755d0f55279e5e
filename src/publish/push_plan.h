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
#include "publish/name_check.h"

namespace tolvane {

struct pushItem {
  std::string Platform;
  std::string Arch;
  std::string Exec;
  std::string Path;
};

// What one build goes up as, once inspected: a packed folder (its archive's
// name and what the walk found) or a plain file (its own name and size).
struct buildPlan {
  pushItem Item;
  bool Packed = false;
  std::string Archive;
  walkTally Tally;
  // Names an unpacker may not give back as they are.
  nameReport Names;
};

struct pushPlan {
  std::string Slug;
  std::string Version;
  std::string Notes;
  bool Beta = false;
  bool Draft = false;
  bool PublishGame = false;
  // A version that is already the game's latest ends the push with a
  // notice and status 0 (a CI job run again for a released tag).
  bool SkipExisting = false;
  std::string Channel;  // "beta" or "stable"
  std::vector<buildPlan> Builds;
  ignoreRules Ignore;
  // What the user should know before anything goes up: a pre-release
  // version on the stable channel, a web build without its page.
  std::vector<std::string> Warnings;
  std::optional<manifest> Manifest;
};

// Reads the flags and the manifest and checks what can be known cheaply:
// every value flag's value, the version, the game, the notes file, the
// ignore patterns, that every build is there with a platform and holds the
// executable it names.
Result<pushPlan> planPush(const Context& ctx);

// Walks the builds from `from` on as packing will walk them, opening every
// file, and fills in what each goes up as. A push checks the builds after
// its first this way before anything is sent: by the time they are packed,
// an earlier build is up. The first is checked as it is packed, before any
// of it goes up.
Error inspectBuilds(pushPlan& plan, size_t from);

// What the service says of the game: whether it exists and, if it says,
// its page's status and latest version.
struct gameLookup {
  bool Found = false;
  std::string Status;
  std::string LatestVersion;
  std::vector<std::string> Platforms;  // as the service lists them
};
Result<gameLookup> lookUpGame(client& c, const std::string& slug);

// What the game on the service means for the push, decided once for the
// push and its dry run.
struct gameCheck {
  gameLookup Game;
  // Not found, and the manifest has the title to create it with.
  bool Create = false;
  // The version is the game's latest and --skip-existing was given:
  // nothing is packed or sent.
  bool AlreadyOut = false;
  // A version lower than the latest; a stable release without some of the
  // game's platforms. Said, never refused.
  std::vector<std::string> Warnings;
};
Result<gameCheck> checkGame(client& c, const pushPlan& plan);

// The notice of a push that --skip-existing ends.
std::string alreadyOutNotice(const pushPlan& plan);

// The error a push meets when the game is missing and the manifest has no
// title to create it from.
Error gameNotFound(const std::string& slug);

// The error of a push whose version the service already has as the game's
// latest: refused before anything is packed, since the release would fail
// after every upload.
Error versionAlreadyOut(const std::string& slug, const std::string& version);

}  // namespace tolvane

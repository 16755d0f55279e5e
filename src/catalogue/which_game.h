#pragma once

// Which game a command acts on, decided the same way, with the same
// refusal, for every command that takes --game.

#include <string>

#include "base/error.h"
#include "catalogue/manifest.h"
#include "cli/args.h"

namespace tolvane {

// The --game value, else the manifest's "game" (`m` may be null).
Result<std::string> whichGame(const args& a, const manifest* m);

}  // namespace tolvane

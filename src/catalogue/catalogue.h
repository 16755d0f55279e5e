#pragma once

#include "base/error.h"
#include "command/context.h"

namespace tolvane {

Error cmdInit(Context& ctx);
Error cmdCreate(Context& ctx);
Error cmdGames(Context& ctx);
Error cmdUpdate(Context& ctx);
Error cmdMedia(Context& ctx);
// Prints a game page's address; needs no sign-in and no network.
Error cmdOpen(Context& ctx);

}  // namespace tolvane

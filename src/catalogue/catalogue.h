#pragma once

#include "base/error.h"
#include "cli/args.h"
#include "service/client.h"

namespace tolvane {

Error cmdInit(client& c, const args& a);
Error cmdCreate(client& c, const args& a);
Error cmdGames(client& c);
Error cmdUpdate(client& c, const args& a);
Error cmdMedia(client& c, const args& a);
// Prints a game page's address; needs no sign-in and no network.
Error cmdOpen(const client& c, const args& a);

}  // namespace tolvane

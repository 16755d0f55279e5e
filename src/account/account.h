#pragma once

#include "base/error.h"
#include "cli/args.h"
#include "service/client.h"

namespace tolvane {

Error cmdLogin(client& c, const args& a);
Error cmdLogout(client& c);
Error cmdWhoami(client& c);

}  // namespace tolvane

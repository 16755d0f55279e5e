#pragma once

#include "base/error.h"
#include "cli/args.h"
#include "service/client.h"

namespace tolvane {

Error cmdPush(client& c, const args& a);

}  // namespace tolvane

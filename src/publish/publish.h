#pragma once

#include "base/error.h"
#include "command/context.h"

namespace tolvane {

Error cmdPush(Context& ctx);

}  // namespace tolvane

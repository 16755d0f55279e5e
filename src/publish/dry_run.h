#pragma once

#include "base/error.h"
#include "command/context.h"
#include "publish/push_plan.h"

namespace tolvane {

// Shows what the push would do: the sign-in and the game are checked with
// GETs, the only requests, and every build folder is walked exactly as
// packing would walk it, but nothing is packed, uploaded or created.
Error showDryRun(Context& ctx, const pushPlan& plan);

}  // namespace tolvane

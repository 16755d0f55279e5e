#pragma once

#include "base/error.h"
#include "command/context.h"
#include "publish/push_plan.h"

namespace tolvane {

// Shows what the push would do: the plan's builds were walked exactly as
// packing will walk them; the sign-in and the game are checked with GETs,
// the only requests. Nothing is packed, uploaded or created.
Error showDryRun(Context& ctx, const pushPlan& plan);

}  // namespace tolvane

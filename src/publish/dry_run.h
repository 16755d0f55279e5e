#pragma once

#include "base/error.h"
#include "command/context.h"
#include "publish/push_plan.h"

namespace tolvane {

// Shows what the push would do: the game check (a GET) is the only request,
// and every build folder is walked exactly as packing would walk it, but
// nothing is packed, uploaded or created.
Error showDryRun(Context& ctx, const pushPlan& plan);

}  // namespace tolvane

#pragma once

#include "base/error.h"
#include "command/context.h"

namespace tolvane {

Error cmdLogin(Context& ctx);
Error cmdLogout(Context& ctx);
Error cmdWhoami(Context& ctx);

}  // namespace tolvane

#pragma once

#include "base/error.h"
#include "command/context.h"
#include "service/records.h"

namespace tolvane {

// The account the client's token belongs to. Only an answer that names one
// counts: an empty or bodiless success is no proof that the token works.
Result<userResp> fetchAccount(client& c);

Error cmdLogin(Context& ctx);
Error cmdLogout(Context& ctx);
Error cmdWhoami(Context& ctx);

}  // namespace tolvane

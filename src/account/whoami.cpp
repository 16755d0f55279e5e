#include "account/account.h"
#include "service/records.h"

namespace tolvane {

Error cmdWhoami(Context& ctx) {
  client& c = ctx.client;
  if (auto e = c.needAuth(); e.failed()) return e;
  userResp me;
  if (auto e = c.doRequest("GET", "/me", std::nullopt, &me); e.failed()) return e;
  ctx.out.result(me.Username + " (" + me.Role + ")", json::toValue(me));
  return {};
}

}  // namespace tolvane

#include "account/account.h"
#include "cli/output.h"
#include "service/records.h"

namespace tolvane {

Error cmdWhoami(client& c) {
  if (auto e = c.needAuth()) return e;
  userResp me;
  if (auto e = c.doRequest("GET", "/me", std::nullopt, &me)) return e;
  out(me.Username + " (" + me.Role + ")", json::toValue(me));
  return {};
}

}  // namespace tolvane

#include "account/account.h"
#include "service/config.h"

namespace tolvane {

Error cmdLogout(Context& ctx) {
  client& c = ctx.client;
  if (!c.token.empty()) {
    // Signing out locally must work even when the service cannot be reached.
    (void)c.doRequest("POST", "/auth/logout");
  }
  c.token.clear();
  c.user.clear();
  (void)saveConfigTo(ctx.configPath, c.token, c.api, c.user);
  json::Value ok = json::Value::object();
  ok["ok"] = true;
  ctx.out.result("Signed out.", ok);
  return {};
}

}  // namespace tolvane

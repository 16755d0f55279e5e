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
  // Still signed in as far as the next run can tell: that is a failure.
  if (Error e = saveConfigTo(ctx.configPath, c.token, c.api, c.user,
                             [&](const std::string& note) { ctx.out.notice(note); });
      e.failed())
    return Error::wrap("could not clear the stored sign-in: ", e);
  json::Value ok = json::Value::object();
  ok["ok"] = true;
  ctx.out.result("Signed out.", ok);
  return {};
}

}  // namespace tolvane

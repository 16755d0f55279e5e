#include "account/account.h"
#include "cli/output.h"
#include "service/config.h"

namespace tolvane {

Error cmdLogout(client& c) {
  if (!c.token.empty()) {
    // Signing out locally must work even when the service cannot be reached.
    (void)c.doRequest("POST", "/auth/logout");
  }
  c.token.clear();
  c.user.clear();
  (void)saveConfig(c.token, c.api, c.user);
  json::Value ok = json::Value::object();
  ok["ok"] = true;
  out("Signed out.", ok);
  return {};
}

}  // namespace tolvane

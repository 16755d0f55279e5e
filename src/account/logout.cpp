#include "account/account.h"
#include "service/config.h"

namespace tolvane {
namespace {

Error signedOut(Context& ctx, bool envToken) {
  if (envToken)
    ctx.out.notice(
        "note: TOLVANE_TOKEN is still set, and commands still sign in with it; unset it to stop "
        "that");
  json::Value ok = json::Value::object();
  ok["ok"] = true;
  ctx.out.result("Signed out.", ok);
  return {};
}

}  // namespace

Error cmdLogout(Context& ctx) {
  client& c = ctx.client;
  const auto fromEnv = ctx.env("TOLVANE_TOKEN");
  const bool envToken = fromEnv && !fromEnv->empty();
  if (envToken) {
    // The environment's token belongs to whoever set it (a CI job, say):
    // signing out ends the stored sign-in alone, and that one is revoked
    // rather than forgotten while it still works.
    const config stored = loadConfigFrom(
        ctx.configPath, [](const std::string&) { return std::optional<std::string>(); });
    c.signIn(stored.Token, stored.User);
  }
  if (!c.token().empty()) {
    // Signing out locally must work even when the service cannot be reached,
    // but the user hears that the token may still be good.
    if (Error e = c.doRequest("POST", "/auth/logout"); e.failed())
      ctx.out.notice("warning: the service did not confirm the sign-out (" + e.message() +
                     "); the token may stay valid until it expires");
  }
  c.signOut();
  // Without a folder for it, nothing was stored and nothing is left to clear.
  if (ctx.configPath.empty()) return signedOut(ctx, envToken);
  // Still signed in as far as the next run can tell: that is a failure.
  if (Error e = saveConfigTo(ctx.configPath, c.token(), c.api(), c.user(),
                             [&](const std::string& note) { ctx.out.notice(note); });
      e.failed())
    return Error::wrap("could not clear the stored sign-in: ", e);
  return signedOut(ctx, envToken);
}

}  // namespace tolvane

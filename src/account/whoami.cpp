#include "account/account.h"
#include "service/records.h"

namespace tolvane {

Error cmdWhoami(Context& ctx) {
  client& c = ctx.client;
  if (auto e = c.needAuth(); e.failed()) return e;
  auto me = fetchAccount(c);
  if (me.failed()) return me.error();
  ctx.out.result(shownText(me->Username) + " (" + shownText(me->Role) + ")", json::toValue(*me));
  return {};
}

Result<userResp> fetchAccount(client& c) {
  userResp me;
  bool read = false;
  const BodyDecoder into = [&](std::string_view body) {
    read = true;
    return json::read(body, me);
  };
  if (Error e = c.doRequestWith("GET", "/me", std::nullopt, &into); e.failed()) return e;
  if (!read || me.Username.empty()) return Error::make("the service answered with no account");
  return me;
}

}  // namespace tolvane

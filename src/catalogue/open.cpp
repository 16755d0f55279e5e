#include "catalogue/catalogue.h"
#include "catalogue/manifest.h"
#include "service/config.h"

namespace tolvane {

Error cmdOpen(Context& ctx) {
  const client& c = ctx.client;
  const args& a = ctx.args;
  std::string game;
  if (!a.positional.empty()) {
    game = a.positional[0];
  } else {
    auto m = loadManifest();
    if (m.failed()) return m.error();
    if (*m) game = (*m)->Game;
  }
  const std::string address = siteBase(c.api) + "/games/" + game;
  json::Value v = json::Value::object();
  v["url"] = address;
  ctx.out.result(address, v);
  return {};
}

}  // namespace tolvane

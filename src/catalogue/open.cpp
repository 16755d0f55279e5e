#include "catalogue/catalogue.h"
#include "catalogue/manifest.h"
#include "service/config.h"

namespace tolvane {

Error cmdOpen(Context& ctx) {
  const client& c = ctx.client;
  const args& a = ctx.args;
  // A slug on the command line leaves the manifest nothing to give.
  auto m = loadManifestIf(a.positional.empty(), ctx.out);
  if (m.failed()) return m.error();
  std::string game;
  if (!a.positional.empty()) {
    game = a.positional[0];
  } else if (*m) {
    game = (*m)->Game;
  }
  std::string address = siteBase(c.api()) + "/games/";
  if (!game.empty()) {
    auto page = slugPath(address, game);
    if (page.failed()) return page.error();
    address = *page;
  }
  json::Value v = json::Value::object();
  v["url"] = address;
  ctx.out.result(address, v);
  return {};
}

}  // namespace tolvane

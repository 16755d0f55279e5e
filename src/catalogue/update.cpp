#include "catalogue/catalogue.h"
#include "catalogue/manifest.h"
#include "catalogue/which_game.h"
#include "platform/platform.h"
#include "service/records.h"

namespace tolvane {

Error cmdUpdate(Context& ctx) {
  client& c = ctx.client;
  const args& a = ctx.args;
  if (Error e = c.needAuth(); e.failed()) return e;
  const auto loaded = loadManifestIf(a.get("game").empty() || a.has("from-manifest"), ctx.out);
  if (loaded.failed()) return loaded.error();
  const manifest* m = *loaded ? &**loaded : nullptr;

  auto which = whichGame(a, m);
  if (which.failed()) return which.error();
  const std::string& game = *which;

  json::Pairs body;
  if (a.has("from-manifest") && m) {
    if (!m->Title.empty()) body.set("title", m->Title);
    putPageDetails(body, *m);
  }
  for (const char* name :
       {"title", "tagline", "engine", "website", "status", "accent", "controls"}) {
    if (auto v = a.get(name); !v.empty()) body.set(name, v);
  }
  if (auto v = a.get("github"); !v.empty()) body.set("github_repo", v);
  if (auto v = a.get("tags"); !v.empty()) body.set("tags", json::toValue(splitList(v)));
  if (auto v = a.get("ai-tools"); !v.empty()) body.set("ai_tools", json::toValue(splitList(v)));
  if (auto path = a.get("description-file"); !path.empty()) {
    auto text = platform::readFile(path);
    if (text.failed()) return text.error();
    body.set("description_md", *text);
  }
  if (body.empty())
    return Error::make("nothing to update; pass e.g. --tagline \"\u2026\" or --status published");

  gameResp updated;
  if (Error e = c.doRequest("PATCH", "/creator/games/" + game, body.value(), &updated); e.failed())
    return e;
  ctx.out.result("Updated " + updated.Slug + ": " + updated.URL, json::toValue(updated));
  return {};
}

}  // namespace tolvane

#include "http_util.h"
#include "routes.h"

namespace devserver {

namespace {

Json gameJson(const Context& ctx, const Game& g) {
  Json media = Json::array();
  for (const auto& m : g.media) media.push_back({{"kind", m.kind}, {"url", ctx.mediaUrl(m)}});
  return {{"slug", g.slug},
          {"title", g.title},
          {"status", g.status},
          {"latest_version", g.latestVersion},
          {"platforms", g.platforms},
          {"url", ctx.gameUrl(g.slug)},
          {"tagline", g.tagline},
          {"description_md", g.descriptionMd},
          {"tags", g.tags},
          {"engine", g.engine},
          {"ai_tools", g.aiTools},
          {"website", g.website},
          {"accent", g.accent},
          {"controls", g.controls},
          {"github_repo", g.githubRepo},
          {"media", media}};
}

GameFields readGameFields(FieldReader& in) {
  GameFields f;
  f.title = in.text("title", 200);
  f.tagline = in.text("tagline", 300);
  f.descriptionMd = in.text("description_md", 100000);
  f.engine = in.text("engine", 100);
  f.website = in.text("website", 500);
  f.accent = in.text("accent", 20);
  f.controls = in.text("controls", 2000);
  f.githubRepo = in.text("github_repo", 200);
  f.status = in.text("status", 20);
  f.tags = in.texts("tags");
  f.aiTools = in.texts("ai_tools");
  return f;
}

}  // namespace

void addGameRoutes(httplib::Server& svr, Context& ctx) {
  const std::string api = kApiPrefix;

  svr.Post(api + "/creator/games", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto account = authenticate(ctx, req, res);
    if (!account) return;
    auto body = parseObject(req.body);
    if (body.failed()) return sendError(res, body.error());
    FieldReader in(body.value());
    in.allowOnly({"title", "slug", "tagline", "tags", "engine", "ai_tools", "description_md"});
    auto slug = in.text("slug", 100);
    GameFields fields = readGameFields(in);
    if (in.error()) return sendError(res, *in.error());
    auto game = ctx.catalog.createGame(account->id, slug.value_or(""), fields);
    if (game.failed()) return sendError(res, game.error());
    sendJson(res, 201, gameJson(ctx, game.value()));
  });

  svr.Get(api + "/creator/games", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto account = authenticate(ctx, req, res);
    if (!account) return;
    Json games = Json::array();
    for (const auto& g : ctx.catalog.gamesOf(account->id)) games.push_back(gameJson(ctx, g));
    sendJson(res, 200, {{"games", games}});
  });

  // Public, but a draft is shown to its owner only.
  svr.Get(api + "/games/([^/]+)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto game = ctx.catalog.findGame(req.matches[1]);
    auto viewer = optionalAccount(ctx, req);
    if (!game || (game->status == "draft" && (!viewer || viewer->id != game->owner))) {
      return sendError(res, notFound("no such game"));
    }
    sendJson(res, 200, gameJson(ctx, *game));
  });

  svr.Patch(api + "/creator/games/([^/]+)", [&ctx](const httplib::Request& req,
                                                   httplib::Response& res) {
    auto account = authenticate(ctx, req, res);
    if (!account) return;
    auto body = parseObject(req.body);
    if (body.failed()) return sendError(res, body.error());
    if (body.value().empty()) {
      return sendError(res, badRequest("nothing_to_update", "the body holds no member to change"));
    }
    FieldReader in(body.value());
    in.allowOnly({"title", "tagline", "description_md", "tags", "engine", "ai_tools", "website",
                  "accent", "controls", "github_repo", "status"});
    GameFields fields = readGameFields(in);
    if (in.error()) return sendError(res, *in.error());
    auto game = ctx.catalog.updateGame(account->id, req.matches[1], fields);
    if (game.failed()) return sendError(res, game.error());
    sendJson(res, 200, gameJson(ctx, game.value()));
  });
}

}  // namespace devserver

#include "base/path.h"
#include "catalogue/catalogue.h"
#include "catalogue/create.h"
#include "catalogue/enclosing_project.h"
#include "catalogue/platform_guess.h"
#include "platform/platform.h"

namespace tolvane {
namespace {

// Said before anything is created: a project one or more folders up is
// most likely the one meant.
void noteEnclosingProject(const Context& ctx) {
  const auto cwd = platform::currentDir();
  if (!cwd) return;
  auto home = ctx.env("HOME");
  if (!home || home->empty()) home = ctx.env("USERPROFILE");
  const auto found = enclosingManifest(*cwd, home.value_or(""));
  if (!found) return;
  ctx.out.notice("note: " + *found +
                 " is above this folder; init here makes a project (and a game) of its own. To "
                 "push that project's game, run tolvane there, or pass --game");
}

}  // namespace

Error cmdInit(Context& ctx) {
  client& c = ctx.client;
  const args& a = ctx.args;
  // A manifest that exists but is broken holds the user's work: it is
  // reported, never replaced.
  auto loaded = loadManifest();
  if (loaded.failed())
    return Error::make(loaded.error().message() +
                       "; fix the file or remove it, then run `tolvane init` again");
  manifest m = loaded->value_or(manifest{});
  if (!loaded->has_value()) noteEnclosingProject(ctx);

  if (auto v = a.get("title"); !v.empty()) m.Title = v;
  if (auto v = a.get("slug"); !v.empty()) m.Game = v;
  if (auto v = a.get("tagline"); !v.empty()) m.Tagline = v;
  if (auto v = a.get("tags"); !v.empty())
    m.Tags = splitList(v).value_or(std::vector<std::string>{});
  if (auto v = a.get("engine"); !v.empty()) m.Engine = v;
  if (auto v = a.get("description-file"); !v.empty()) m.DescriptionFile = v;

  if (m.AITools.empty()) m.AITools = {"Claude Code"};
  if (m.Title.empty()) {
    const auto cwd = platform::currentDir();
    m.Title = cwd ? lastElement(*cwd) : ".";
  }
  if (m.Builds.empty()) m.Builds = detectBuilds();

  if (!c.token.empty()) {
    // Any failure of the check (not found, refused, no connection) means the
    // game has to be created.
    bool exists = false;
    if (!m.Game.empty()) exists = !c.doRequest("GET", "/games/" + m.Game).failed();
    if (!exists) {
      auto game = createGame(c, m.Title, m.Game, &m);
      if (game.failed()) return game.error();
      m.Game = game->Slug;
      ctx.out.notice("Created game " + m.Game + " (draft) \u2192 " + game->URL);
    }
  } else if (m.Game.empty()) {
    m.Game = slugFromTitle(m.Title);
    ctx.out.notice(
        "Not signed in: wrote tolvane.json without creating the game. Run `tolvane login` then "
        "`tolvane init` again.");
  }

  if (Error e = writeManifest(m); e.failed()) return e;
  ctx.out.result("Wrote tolvane.json for " + m.Game +
                     ". Edit its builds list, then run: tolvane push --version 1.0.0",
                 json::toValue(m));
  return {};
}

}  // namespace tolvane

#include "base/utf8.h"
#include "catalogue/catalogue.h"
#include "service/records.h"

namespace tolvane {

// The command's own records: inside this file alone, so that another
// command's record of the same name cannot take their place at link time.
namespace {

struct gamesResp {
  std::optional<std::vector<gameResp>> Games;
};

}  // namespace

template <>
struct json::Record<gamesResp> {
  static const Fields<gamesResp>& fields() {
    static const Fields<gamesResp> f = {field("games", &gamesResp::Games)};
    return f;
  }
};

namespace {

// Pads to a width counted in characters, never cutting.
std::string padRight(const std::string& s, size_t width) {
  const size_t len = utf8::length(s);
  return len >= width ? s : s + std::string(width - len, ' ');
}

}  // namespace

Error cmdGames(Context& ctx) {
  client& c = ctx.client;
  if (Error e = c.needAuth(); e.failed()) return e;
  gamesResp list;
  if (Error e = c.doRequest("GET", "/creator/games", std::nullopt, &list); e.failed()) return e;
  if (ctx.out.json()) {
    ctx.out.result("", json::toValue(list));
    return {};
  }
  if (!list.Games || list.Games->empty()) {
    ctx.out.result("No games yet. Create one with: tolvane init --title \"My Game\"", nullptr);
    return {};
  }
  std::string lines;
  for (const auto& g : *list.Games) {
    std::string platforms;
    for (const auto& p : g.Platforms.value_or(std::vector<std::string>{})) {
      if (!platforms.empty()) platforms += ",";
      platforms += p;
    }
    // The table goes out as it is: each of the service's words is escaped
    // here, before it is padded.
    lines += padRight(shownText(g.Slug), 28) + " " + padRight(shownText(g.Status), 10) + " v" +
             padRight(g.LatestVersion.empty() ? "-" : shownText(g.LatestVersion), 10) + " " +
             shownText(platforms) + "\n";
  }
  ctx.out.writeOut(lines);
  return {};
}

}  // namespace tolvane

#include "catalogue/create.h"

#include "base/utf8.h"
#include "catalogue/catalogue.h"

namespace tolvane {

Result<gameResp> createGame(client& c, const std::string& title, const std::string& slug,
                            const manifest* m) {
  json::Pairs body;
  body.set("title", title);
  if (!slug.empty()) body.set("slug", slug);
  if (m) putPageDetails(body, *m);
  gameResp game;
  if (Error e = c.doRequest("POST", "/creator/games", body.value(), &game); e.failed()) return e;
  return game;
}

char32_t slugChar(char32_t ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return ch;
  if (ch >= 'A' && ch <= 'Z') return ch + 32;
  return '-';
}

std::string slugFromTitle(const std::string& title) {
  std::string slug;
  for (size_t i = 0; i < title.size();) slug += static_cast<char>(slugChar(utf8::next(title, i)));
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

Error cmdCreate(Context& ctx) {
  client& c = ctx.client;
  const args& a = ctx.args;
  if (Error e = c.needAuth(); e.failed()) return e;
  if (a.positional.empty())
    return Error::make("usage: tolvane create \"Game Title\" [--slug my-game]");
  auto game = createGame(c, a.positional[0], a.get("slug"), nullptr);
  if (game.failed()) return game.error();
  ctx.out.result("Created " + shownText(game->Slug) + " (draft): " + shownText(game->URL),
                 json::toValue(*game));
  return {};
}

}  // namespace tolvane

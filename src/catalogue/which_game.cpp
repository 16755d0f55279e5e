#include "catalogue/which_game.h"

namespace tolvane {

Result<std::string> whichGame(const args& a, const manifest* m) {
  std::string game = a.get("game");
  if (game.empty() && m) game = m->Game;
  if (game.empty())
    return Error::make(
        "which game? pass --game <slug> or run `tolvane init` to create tolvane.json");
  return game;
}

}  // namespace tolvane

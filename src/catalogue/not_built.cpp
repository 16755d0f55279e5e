#include "catalogue/catalogue.h"

namespace tolvane {

Error cmdInit(client&, const args&) { return Error::make("init is not implemented yet"); }
Error cmdCreate(client&, const args&) { return Error::make("create is not implemented yet"); }
Error cmdGames(client&) { return Error::make("games is not implemented yet"); }
Error cmdUpdate(client&, const args&) { return Error::make("update is not implemented yet"); }
Error cmdMedia(client&, const args&) { return Error::make("media is not implemented yet"); }
Error cmdOpen(const client&, const args&) { return Error::make("open is not implemented yet"); }

}  // namespace tolvane

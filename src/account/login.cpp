#include "account/account.h"

namespace tolvane {

Error cmdLogin(client&, const args&) { return Error::make("login is not implemented yet"); }

}  // namespace tolvane

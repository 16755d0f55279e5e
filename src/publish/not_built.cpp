#include "publish/publish.h"

namespace tolvane {

Error cmdPush(client&, const args&) { return Error::make("push is not implemented yet"); }

}  // namespace tolvane

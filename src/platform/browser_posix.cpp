#include "platform/platform.h"

namespace tolvane::platform {

void openBrowser(const std::string& address) {
#ifdef __APPLE__
  startDetached("open", {address});
#else
  startDetached("xdg-open", {address});
#endif
}

}  // namespace tolvane::platform

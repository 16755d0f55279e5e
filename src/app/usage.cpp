#include "app/usage.h"

#include "app/commands.h"
#include "platform/platform.h"
#include "service/client.h"
#include "service/config.h"

namespace tolvane {

std::string usageText() {
  std::string text = "tolvane: publish games to Tolvane Games\n\nUsage:\n";
  for (const auto& command : commandTable()) text += command.spec.usage;
  return text +
         "\n"
         "Global flags: --json (machine-readable output), --api URL\n"
         "Environment:  TOLVANE_TOKEN, TOLVANE_API\n"
         "Docs: " +
         siteBase(defaultAPIBase()) + "/docs/cli\n";
}

std::string versionLine() {
  return std::string("tolvane ") + appVersion + " (" + platform::osName() + "/" +
         platform::archName() + ")";
}

}  // namespace tolvane

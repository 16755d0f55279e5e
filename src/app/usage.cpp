#include "app/usage.h"

#include "platform/platform.h"
#include "service/client.h"
#include "service/config.h"

namespace tolvane {

std::string usageText() {
  return "tolvane: publish games to Tolvane Games\n"
         "\n"
         "Usage:\n"
         "  tolvane login [--token TOKEN]       Sign in (browser approval) or save a personal "
         "token\n"
         "  tolvane logout | whoami\n"
         "  tolvane init [--title T] [--slug S] [--tagline \u2026] [--tags a,b] [--engine E]\n"
         "  tolvane push [paths\u2026] --version V [--notes TEXT | --notes-file FILE]\n"
         "               [--platform P] [--arch A] [--exec E] [--game SLUG] [--beta] [--draft] "
         "[--publish-game]\n"
         "  tolvane games                        List your games\n"
         "  tolvane create \"Title\" [--slug S]\n"
         "  tolvane update [--game SLUG] [--title \u2026] [--tagline \u2026] [--description-file "
         "F] "
         "[--tags a,b] [--status published|unlisted|draft]\n"
         "  tolvane media FILE\u2026 --kind header|cover|screenshot [--game SLUG]\n"
         "  tolvane open [SLUG]\n"
         "  tolvane version\n"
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

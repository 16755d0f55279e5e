// Where the settings live: XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config; a relative value would follow the current folder.

#include <filesystem>

#include "support/cli_fixture.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class ConfigFolder : public CliTest {};

TEST_F(ConfigFolder, RelativeXdgConfigHomeIsIgnored) {
  const std::string absolute = home.str() + "/xdg";
  const struct {
    const char* name;
    std::string xdg;
    std::string want;  // the settings file, below home
  } cases[] = {
      {"absolute", absolute, "xdg/tolvane/config.json"},
      {"relative", "cfg", ".config/tolvane/config.json"},
      {"relative with a dot", "./cfg", ".config/tolvane/config.json"},
      {"empty", "", ".config/tolvane/config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& p : {home.path() / "xdg", home.path() / ".config", project.path() / "cfg"})
      fs::remove_all(p);
    env["XDG_CONFIG_HOME"] = c.xdg;
    EXPECT_RUN(run({"logout"}), 0, "Signed out.\n", "");
    EXPECT_EQ(readFile(home.path() / c.want), "{\n  \"token\": \"\"\n}");
    EXPECT_FALSE(fs::exists(project.path() / "cfg"));
  }
}

}  // namespace
}  // namespace tolvane::test

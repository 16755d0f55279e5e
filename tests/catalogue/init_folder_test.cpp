// init run below another project's folder (its build folder, say) would
// make a second game: the manifest above is named before anything is made.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class InitFolder : public CommandTest {
 protected:
  InitFolder() {
    project.write("tolvane.json", R"({"game":"star-path","title":"Star Path"})");
    project.write("build/sub/.keep", "");
  }
  std::string note() const {
    return "note: " + project.str() +
           "/tolvane.json is above this folder; init here makes a project (and a game) of its "
           "own. To push that project's game, run tolvane there, or pass --game\n";
  }
};

TEST_F(InitFolder, AManifestAboveIsNamedBeforeAnythingIsMade) {
  folder = "build/sub";
  // Not signed in: the note, then what init says of that.
  auto r = run({"init", "--title", "Sub"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind(note() + "Not signed in", 0), 0u) << r.err;

  // Signed in: said before the game is made.
  std::filesystem::remove(project.path() / "build/sub/tolvane.json");
  FakeService fake;
  env["TOLVANE_TOKEN"] = "tok";
  env["TOLVANE_API"] = fake.api();
  fake.expect("POST", "/api/v1/creator/games", 201,
              R"({"slug":"sub","status":"draft","url":"https://x/games/sub"})");
  r = run({"init", "--title", "Sub"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind(note() + "Created game sub", 0), 0u) << r.err;
}

TEST_F(InitFolder, NothingIsSaidInTheProjectItselfOrAboveTheHomeFolder) {
  for (const std::string& where : {std::string(), std::string("build/sub")}) {
    SCOPED_TRACE(where);
    folder = where;
    // The home folder is where the search ends.
    env["HOME"] = project.str() + "/" + where;
    const auto r = run({"init"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tolvane::test

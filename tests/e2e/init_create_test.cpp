// init and create: the manifest's bytes, the create request, and what a
// signed-in or signed-out run sends and prints.

#include <sys/stat.h>

#include <filesystem>

#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

const char* kSignedOutNotice =
    "Not signed in: wrote tolvane.json without creating the game. Run `tolvane login` then "
    "`tolvane init` again.\n";

std::string resultLine(const std::string& slug) {
  return "Wrote tolvane.json for " + slug +
         ". Edit its builds list, then run: tolvane push --version 1.0.0\n";
}

class InitCreate : public CliTest {
 protected:
  FakeService fake;
  InitCreate() { env["TOLVANE_API"] = fake.api(); }
};

TEST_F(InitCreate, SignedOutInAFreshFolder) {
  const auto dir = project.path() / "Star Path";
  std::filesystem::create_directories(dir);
  EXPECT_RUN(runIn(dir.string(), {"init"}), 0, resultLine("star-path"), kSignedOutNotice);
  EXPECT_EQ(readFile(dir / "tolvane.json"),
            "{\n  \"game\": \"star-path\",\n  \"title\": \"Star Path\",\n  \"ai_tools\": [\n"
            "    \"Claude Code\"\n  ],\n  \"builds\": null\n}\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "tolvane.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(InitCreate, SignedOutWithFlagsAndDetectedBuilds) {
  project.write("build/StarPath.exe", "MZ");
  project.write("build/notes.txt", "");
  project.write("dist/.webcache/x", "");
  project.write("builds", "a plain file is passed over");
  EXPECT_RUN(run({"init", "--title", "Star Path", "--tags", "arcade, space"}), 0,
             resultLine("star-path"), kSignedOutNotice);
  EXPECT_EQ(project.read("tolvane.json"),
            "{\n  \"game\": \"star-path\",\n  \"title\": \"Star Path\",\n  \"tags\": [\n"
            "    \"arcade\",\n    \"space\"\n  ],\n  \"ai_tools\": [\n    \"Claude Code\"\n  ],\n"
            "  \"builds\": [\n    {\n      \"platform\": \"windows\",\n      \"path\": "
            "\"build/StarPath.exe\"\n"
            "    },\n    {\n      \"platform\": \"web\",\n      \"path\": \"dist/.webcache\"\n    "
            "}\n  ]\n}\n");
}

TEST_F(InitCreate, SignedOutKeepsAGivenSlugAsTypedAndEmptySlugStaysEmpty) {
  EXPECT_RUN(run({"init", "--slug", "My Game", "--title", "T"}), 0, resultLine("My Game"), "");
  EXPECT_NE(project.read("tolvane.json").find("\"game\": \"My Game\""), std::string::npos);
  std::filesystem::remove(project.path() / "tolvane.json");
  EXPECT_RUN(run({"init", "--title", "!!!"}), 0, resultLine(""), kSignedOutNotice);
  EXPECT_NE(project.read("tolvane.json").find("\"game\": \"\""), std::string::npos);
}

TEST_F(InitCreate, SignedInCreatesTheGameAndStoresTheReturnedSlug) {
  env["TOLVANE_TOKEN"] = "t";
  project.write("about.md", "bad \xff byte & <b>");
  fake.expect("POST", "/api/v1/creator/games", 201,
              R"({"slug":"star-path-2","url":"https://s/games/star-path-2"})");
  EXPECT_RUN(run({"init", "--title", "Star Path", "--engine", "Godot", "--description-file",
                  "about.md", "--tagline", "Fly"}),
             0, resultLine("star-path-2"),
             "Created game star-path-2 (draft) \u2192 https://s/games/star-path-2\n");
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].body,
            "{\"ai_tools\":[\"Claude Code\"],\"description_md\":\"bad \uFFFD byte \\u0026 "
            "\\u003cb\\u003e\","
            "\"engine\":\"Godot\",\"tagline\":\"Fly\",\"title\":\"Star Path\"}");
  EXPECT_NE(project.read("tolvane.json").find("\"game\": \"star-path-2\""), std::string::npos);
}

TEST_F(InitCreate, SignedInWithAMissingGameAsksForItsSlug) {
  env["TOLVANE_TOKEN"] = "t";
  project.write("tolvane.json", R"({"game":"x","Title":"X","builds":[],"unknown":1})");
  fake.expect("GET", "/api/v1/games/x", 404, R"({"error":"not_found"})");
  fake.expect("POST", "/api/v1/creator/games", 201, R"({"slug":"x-2","url":"u"})");
  EXPECT_RUN(run({"init"}), 0, resultLine("x-2"), "Created game x-2 (draft) \u2192 u\n");
  EXPECT_EQ(fake.requests()[1].body, R"({"ai_tools":["Claude Code"],"slug":"x","title":"X"})");
  EXPECT_EQ(
      project.read("tolvane.json"),
      "{\n  \"game\": \"x-2\",\n  \"title\": \"X\",\n  \"ai_tools\": [\n    \"Claude Code\"\n  ],\n"
      "  \"builds\": null\n}\n");
}

TEST_F(InitCreate, SignedInWithAnExistingGameOnlyChecksAndKeepsTheFileMode) {
  env["TOLVANE_TOKEN"] = "t";
  const auto path = project.write("tolvane.json", R"({"game":"g","title":"G","ai_tools":["X"]})");
  chmod(path.c_str(), 0600);
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g"})");
  EXPECT_RUN(run({"init", "--json"}), 0,
             "{\n  \"game\": \"g\",\n  \"title\": \"G\",\n  \"ai_tools\": [\n    \"X\"\n  ],\n"
             "  \"builds\": null\n}\n",
             "");
  EXPECT_EQ(project.read("tolvane.json"),
            "{\n  \"game\": \"g\",\n  \"title\": \"G\",\n  \"ai_tools\": [\n    \"X\"\n  ],\n"
            "  \"builds\": null\n}\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A hand-edited manifest that does not decode holds the user's game, title
// and builds: every reader names what is wrong, and init never replaces it.
TEST_F(InitCreate, BrokenManifestIsReportedNeverReplaced) {
  env["TOLVANE_TOKEN"] = "t";
  const struct {
    std::string content, problem;
  } cases[] = {
      {"{\n  \"game\": \"g\",\n  \"builds\": [\n    {\"platform\": \"web\", \"path\": \"w\"},\n  "
       "]\n}\n",
       "line 5, column 3: trailing comma"},
      {"{broken", "line 1, column 2: unexpected \"broken\""},
      {"[1,2]", "the file must hold one JSON object ({ \u2026 })"},
      {R"({"game":"a","tags":"one"})", "\"tags\" must be a list of texts"},
      {R"({"game":"a","builds":{"path":"x"}})", "\"builds\" must be a list"},
      {R"({"game":"a","builds":[{"path":"x"},{"path":3}]})",
       "\"builds\" item 2: \"path\" must be a text"},
      {R"({"game":"a","IGNORE":"*.pdb"})", "\"ignore\" must be a list of texts"},
      {"", "the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    project.write("tolvane.json", c.content);
    const std::string line = "error: tolvane.json: " + c.problem;
    EXPECT_RUN(run({"init", "--title", "New"}), 1, "",
               line + "; fix the file or remove it, then run `tolvane init` again\n");
    EXPECT_RUN(run({"push", "--version", "1"}), 1, "", line + "\n");
    EXPECT_RUN(run({"update", "--status", "published"}), 1, "", line + "\n");
    EXPECT_RUN(run({"open"}), 1, "", line + "\n");
    EXPECT_EQ(project.read("tolvane.json"), c.content);
  }
}

TEST_F(InitCreate, FailedCreationLeavesTheManifestAlone) {
  env["TOLVANE_TOKEN"] = "t";
  project.write("tolvane.json", R"({"title":"T"})");
  fake.expect("POST", "/api/v1/creator/games", 409,
              R"({"error":"slug_taken","message":"that slug is taken"})");
  EXPECT_RUN(run({"init", "--json"}), 1, "{\"error\":\"that slug is taken\"}\n", "");
  EXPECT_EQ(project.read("tolvane.json"), R"({"title":"T"})");
}

TEST_F(InitCreate, Create) {
  EXPECT_RUN(run({"create"}), 1, "",
             "error: not signed in: run `tolvane login` (or set TOLVANE_TOKEN)\n");
  env["TOLVANE_TOKEN"] = "t";
  EXPECT_RUN(run({"create", "--slug", "s"}), 1, "",
             "error: usage: tolvane create \"Game Title\" [--slug my-game]\n");
  fake.expect("POST", "/api/v1/creator/games", 201,
              R"({"slug":"s","title":"My Game","status":"draft","url":"https://x/games/s"})");
  EXPECT_RUN(run({"create", "My Game", "ignored", "--slug", "s"}), 0,
             "Created s (draft): https://x/games/s\n", "");
  EXPECT_EQ(fake.requests().back().body, R"({"slug":"s","title":"My Game"})");

  fake.expect("POST", "/api/v1/creator/games", 201, R"({"slug":"a"})");
  EXPECT_RUN(run({"create", "", "--json"}), 0,
             "{\n  \"slug\": \"a\",\n  \"title\": \"\",\n  \"status\": \"\",\n  "
             "\"latest_version\": \"\",\n"
             "  \"platforms\": null,\n  \"url\": \"\"\n}\n",
             "");
  EXPECT_EQ(fake.requests().back().body, R"({"title":""})");
}

}  // namespace
}  // namespace tolvane::test

namespace tolvane::test {
namespace {

TEST(ManifestWrite, FullDiskLeavesTheOldManifestWhole) {
  // With SIGXFSZ ignored or at its default, the write fails rather than the
  // signal ending the process.
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    TempDir project;
    const std::string before = R"({"game":"kept","title":"Old"})";
    project.write("tolvane.json", before);
    RunOptions opts;
    opts.cwd = project.str();
    opts.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", project.str()}};
    opts.fileSizeLimit = 0;
    opts.fileSizeSignalIgnored = ignored;
    const RunResult r = runTolvane({"init", "--title", "New"}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: write tolvane.json: ", 0), 0u) << r.err;
    EXPECT_EQ(project.read("tolvane.json"), before);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project.path()), {}), 1);
  }
}

}  // namespace
}  // namespace tolvane::test

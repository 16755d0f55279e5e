// push --dry-run and ignore patterns: the plan is shown after the one game
// check, nothing is packed or sent, and a real push with the same patterns
// archives exactly the entries the dry run counted.

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Only the username reaches the plan, as its account line.
const char* kMe = R"({"id":7,"username":"ada","role":"creator"})";

// The environment is set in the constructor, so a run in these tests talks to the scripted service
// and has a token without any stored settings.
class DryRun : public CliTest {
 protected:
  FakeService fake;
  DryRun() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "tok";
  }

  // A folder build and a single-file build, because the two are planned differently: build/web is
  // zipped, build/game.exe is sent as it is. The web folder mixes entries to keep with ones to
  // leave out.
  void writeProject() {
    project.write("tolvane.json",
                  R"({"game":"g","title":"G","ignore":["*.pdb"],"builds":[)"
                  R"({"platform":"web","path":"build/web"},)"
                  R"({"platform":"windows","path":"build/game.exe","arch":"x86_64"}]})");
    project.write("build/web/index.html", "<html");
    project.write("build/web/assets/tex.png", "png");
    project.write("build/web/assets/a.pdb", "symbols");
    // The upper-case name shows that the manifest's "*.pdb" matches whatever the letter case:
    // B.PDB is missing from the archive too.
    project.write("build/web/assets/B.PDB", "symbols");
    project.write("build/web/logs/1.log", "log");
    project.write("build/web/.git/HEAD", "ref");
    // The link counts as an entry but adds no bytes: the total stays at 8, where following it
    // would add another 5.
    fs::create_symlink("index.html", project.path() / "build/web/start.html");
    project.write("build/game.exe", "MZ");
  }

  // The names in an archive, one per line, in the archive's order.
  std::string names(const std::string& archive) const {
    const auto zipPath = project.write("received.zip", archive);
    RunOptions opts;
    opts.env = {{"PATH", "/usr/bin:/bin"}};
    // Python's zipfile reads the archive, so the check does not lean on the program's own idea of
    // the format. print ends the last name with a newline as well.
    const auto r = runProcess(
        "/usr/bin/python3",
        {"-c", "import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
         zipPath.string()},
        opts);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

// Three runs share the same flags: a dry run in text, one in JSON, and the real push whose archive
// must hold what the dry runs counted.
TEST_F(DryRun, ShowsThePlanAfterOnlyTheGameCheckAndPacksWhatItCounted) {
  writeProject();
  // Each value here is changed on its way to the plan. "v1.2.0" loses its v, " logs/ ," is trimmed
  // to the one pattern logs/ with the empty item after the comma dropped, and only the first line
  // of the notes is shown.
  const std::vector<std::string> flags = {"--version", "v1.2.0",  "--ignore",       " logs/ ,",
                                          "--beta",    "--notes", "Fixes\nand more"};
  auto argv = std::vector<std::string>{"push", "--dry-run"};
  argv.insert(argv.end(), flags.begin(), flags.end());

  fake.expect("GET", "/api/v1/me", 200, kMe);
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"draft"})");
  // The 4 entries are assets/, assets/tex.png, index.html and start.html, so folders count too;
  // the 8 bytes are "<html" (5) and "png" (3). The 3 left out are a.pdb, B.PDB and logs/. The .git
  // folder is not packed either, but is not counted among them.
  EXPECT_RUN(run(argv), 0,
             "Dry run: nothing was packed, uploaded or created.\n"
             "account  ada\n"
             "game     g (page status: draft)\n"
             "build    build/web\n"
             "  platform  web\n"
             "  arch      -\n"
             "  exec      -\n"
             "  archive   web.zip\n"
             "  entries   4 (3 left out by ignore patterns)\n"
             "  bytes     8 (8 B)\n"
             "build    build/game.exe\n"
             "  platform  windows\n"
             "  arch      x86_64\n"
             "  exec      -\n"
             "  file      game.exe (sent as it is)\n"
             "  bytes     2 (2 B)\n"
             "release  g 1.2.0\n"
             "  channel   beta\n"
             "  state     published\n"
             "  notes     Fixes\n",
             "");

  fake.expect("GET", "/api/v1/me", 200, kMe);
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"draft"})");
  argv.push_back("--json");
  const auto r = run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["dry_run"], true);
  EXPECT_EQ(doc["account"], "ada");
  // The service's answer has no latest version, and the document gives it as an empty string
  // instead of dropping the key.
  EXPECT_EQ(doc["game"], nlohmann::json::parse(
                             R"({"slug":"g","exists":true,"status":"draft","latest_version":""})"));
  EXPECT_EQ(doc["builds"][0], nlohmann::json::parse(R"({"path":"build/web","platform":"web",
      "arch":"","exec":"","packed":true,"archive":"web.zip","entries":4,"bytes":8,"left_out":3})"));
  EXPECT_EQ(doc["builds"][1]["packed"], false);
  EXPECT_EQ(doc["release"], nlohmann::json::parse(R"({"version":"1.2.0","channel":"beta",
      "draft":false,"publish_game":false,"notes":"Fixes"})"));

  // Creating a game, an upload slot or a release takes a POST and an upload takes a PUT, so seeing
  // only GET shows that nothing was changed. The empty temporary folder shows that nothing was
  // packed.
  for (const auto& req : fake.requests()) EXPECT_EQ(req.method, "GET") << req.path;
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // The push itself leaves out the same entries.
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"draft"})");
  // One slot and one upload for each build, in manifest order: storage/1 receives the web archive
  // and storage/2 the bare game.exe.
  for (const std::string id : {"1", "2"}) {
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                R"({"upload_id":"up-)" + id + R"(","put_url":")" + fake.base() + "/storage/" + id +
                    R"("})");
    fake.expect("PUT", "/storage/" + id, 200, "");
  }
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1.2.0"})");
  auto push = std::vector<std::string>{"push"};
  push.insert(push.end(), flags.begin(), flags.end());
  EXPECT_EQ(run(push).status, 0);
  std::string archive;
  for (const auto& req : fake.requests()) {
    if (req.path == "/storage/1") archive = req.body;
  }
  // Four names, the same number as the plan's entries, sorted and with the folder ahead of its
  // content.
  EXPECT_EQ(names(archive), "assets/\nassets/tex.png\nindex.html\nstart.html\n");
}

TEST_F(DryRun, RefusesWhatThePushWouldRefuseBeforeAnythingIsDone) {
  writeProject();
  // Found only by walking the second build to its end.
  project.write("build/odd/ok.txt", "fine");
  // A pipe is neither file nor folder, and an ordinary open for reading would wait for a writer.
  // The refusal has to come from looking at its type.
  ASSERT_EQ(mkfifo((project.path() / "build/odd/pipe").c_str(), 0644), 0);
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"push", "--dry-run", "--version", "1", "--ignore", "a/**b"},
       "invalid ignore pattern \"a/**b\": \"**\" must be a path element of its own"},
      {{"push", "--dry-run", "build/web", "build/wbe", "--platform", "web", "--version", "1"},
       "build/wbe: stat build/wbe: no such file or directory"},
      {{"push", "--dry-run", "--version", "1", "--dryrun"},
       "unknown flag --dryrun for push (did you mean --dry-run?)"},
      {{"push", "build/web", "build/odd", "--platform", "linux", "--version", "1"},
       "build/odd: open build/odd/pipe: not a regular file"},
      // A switch taken as the value of the flag before it would make a real
      // release, or a public one.
      {{"push", "build/web", "--version", "--dry-run"},
       "--version needs a value, but the next argument is the flag --dry-run; give --version its "
       "value first"},
      {{"push", "build/web", "--version", "1", "--notes", "--draft"},
       "--notes needs a value, but the next argument is the flag --draft; give --notes its value "
       "first"},
  };
  // Each case runs as written and again with --dry-run added, so a dry run and a real push must
  // give the same message. Where the switch was there already it is simply given twice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_RUN(run(c.argv), 1, "", "error: " + c.err + "\n");
    auto dry = c.argv;
    dry.push_back("--dry-run");
    EXPECT_EQ(run(dry).err, "error: " + c.err + "\n");
  }
  // The same pattern in the manifest is refused the same way, by a real push too.
  project.write("tolvane.json", R"({"game":"g","ignore":["ok/","../up"],"builds":[)"
                                R"({"platform":"web","path":"build/web"}]})");
  // The first pattern, "ok/", is valid, so the error has to name the one at fault and not just the
  // list.
  const auto bad = run({"push", "--version", "1"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "error: invalid ignore pattern \"../up\": \".\" and \"..\" cannot name an entry\n");
  // No answer was scripted in this test, and this covers all the runs above: each refusal came
  // before the first request.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The same 404 for the game leads to two outcomes, decided by the manifest's title alone: a plan
// that would create the game, or an error that tells how to create it.
TEST_F(DryRun, AMissingGameWouldBeCreatedOnlyWhenTheManifestHasATitle) {
  project.write("build/web/index.html", "<html");
  project.write("tolvane.json", R"({"game":"g","title":"Star Path"})");
  fake.expect("GET", "/api/v1/me", 200, kMe);
  fake.expect("GET", "/api/v1/games/g", 404, R"({"error":"not_found","message":"no game"})");
  const auto r = run({"push", "build/web", "--version", "1", "--dry-run", "--draft"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("game     g (not found: would be created as \"Star Path\")\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  state     draft\n"), std::string::npos) << r.out;

  // Without the title there is nothing to create the game with, so the dry run fails and prints no
  // part of a plan.
  project.write("tolvane.json", R"({"game":"g"})");
  fake.expect("GET", "/api/v1/me", 200, kMe);
  fake.expect("GET", "/api/v1/games/g", 404, R"({"error":"not_found","message":"no game"})");
  EXPECT_RUN(run({"push", "build/web", "--version", "1", "--dry-run"}), 1, "",
             "error: game \"g\" not found in your account; create it with `tolvane init --title "
             "\u2026` or `tolvane create`\n");

  // A token the service no longer takes fails the dry run as it would the push.
  fake.expect("GET", "/api/v1/me", 401, R"({"error":"unauthorized","message":"token revoked"})");
  const auto revoked = run({"push", "build/web", "--version", "1", "--dry-run"});
  EXPECT_EQ(revoked.status, 1);
  EXPECT_EQ(revoked.out, "");
  EXPECT_NE(revoked.err.find("token revoked"), std::string::npos) << revoked.err;
}

}  // namespace
}  // namespace tolvane::test

namespace tolvane::test {
namespace {

// Names a Windows player cannot unpack as they are: the dry run lists them
// all, and the push warns of the first few, counts the rest and still
// releases the build (its creator may know better).
TEST_F(DryRun, WindowsNamesAreShownAndWarnedOfButNotRefused) {
  project.write("tolvane.json", R"({"game":"g","builds":[{"platform":"windows","path":"win"}]})");
  // Nine files of one byte, hence the 9 bytes below. Case.txt and fine.txt draw no warning, which
  // leaves seven. The names need a file system that tells letter case apart and allows a backslash
  // in a name.
  for (const char* name : {"CON", "Case.txt", "aux.txt", "back\\slash.txt", "case.txt",
                           "co:lon.txt", "dot.", "fine.txt", "space "})
    project.write(std::string("win/") + name, "x");
  // In the order the entries are walked, capitals first. Case.txt therefore comes before case.txt,
  // and the later of the two is the one warned of. Inside the quoted name a backslash is doubled.
  const std::vector<std::string> warnings = {
      R"(warning: "CON" is a name Windows keeps for a device)",
      R"(warning: "aux.txt" is a name Windows keeps for a device)",
      R"(warning: "back\\slash.txt" holds "\", which Windows unpacks as a folder separator)",
      R"(warning: "case.txt" differs from "Case.txt" only in letter case; on Windows one )"
      R"(overwrites the other)",
      R"(warning: "co:lon.txt" holds ":", which Windows does not allow in a name)",
      R"(warning: "dot." ends in a dot, which Windows drops)",
      R"(warning: "space " ends in a blank, which Windows drops)",
  };

  fake.expect("GET", "/api/v1/me", 200, kMe);
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"published"})");
  const RunResult dry = run({"push", "--dry-run", "--version", "1"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  std::string listed;
  for (const auto& w : warnings) listed += "  " + w + "\n";
  // The full list stands between the build's bytes and the release line, so the warnings belong to
  // their build and none is cut.
  EXPECT_NE(dry.out.find("  bytes     9 (9 B)\n" + listed + "release  g 1\n"), std::string::npos)
      << dry.out;

  fake.expect("GET", "/api/v1/me", 200, kMe);
  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"published"})");
  const RunResult json = run({"push", "--dry-run", "--version", "1", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto build = nlohmann::json::parse(json.out)["builds"][0];
  EXPECT_EQ(build["name_warning_count"], 7);
  ASSERT_EQ(build["name_warnings"].size(), 7u);
  // Index 4 is the fifth warning. JSON splits it into the bare name and the problem, without the
  // "warning:" in front.
  EXPECT_EQ(build["name_warnings"][4], nlohmann::json::parse(R"({"name":"co:lon.txt",
                "problem":"holds \":\", which Windows does not allow in a name"})"));

  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":"published"})");
  fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
              R"({"upload_id":"u","put_url":")" + fake.base() + R"(/storage/u"})");
  fake.expect("PUT", "/storage/u", 200, "");
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const RunResult push = run({"push", "--version", "1"});
  EXPECT_EQ(push.status, 0) << push.err;
  std::string told = "  zipping win\u2026\n";
  // The real push names five of the seven and sums up the other 7 - 5 = 2 in one line.
  for (size_t i = 0; i < 5; ++i) told += warnings[i] + "\n";
  told += "warning: \u2026 and 2 more names like these\n";
  // Only the start of stderr is compared, so what the push reports after the warnings is left
  // open.
  EXPECT_EQ(push.err.substr(0, told.size()), told);
}

}  // namespace
}  // namespace tolvane::test

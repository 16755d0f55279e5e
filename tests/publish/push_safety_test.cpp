// The mistakes that would end in a wrong or wasted release, run in-process
// against the strict scripted service: each is refused before anything is
// sent (the service's log stays empty) or warned of before anything is
// packed, in text and in JSON mode.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/command_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Queues scripted answers, runs the command's words in-process, then compares exit status, output
// streams and the bodies of the requests the service logged. The constructor points the
// environment at the fake service and lays out small builds, so the cases need neither a stored
// login nor an address among their words. expectUpload queues the two exchanges one build costs,
// and bodyOf reads the log back afterwards. expectRefused requires a log that is still empty, so a
// test calls it before its first run that reaches the service. A push's answers are queued in the
// order it asks for them: the game, a slot and a PUT for each build, then the release.
class PushSafety : public CommandTest {
 protected:
  // GoogleTest builds the fixture anew for each test, so the log starts empty in each of them. As
  // a member it exists before the constructor's body asks it for its address.
  FakeService fake;

  PushSafety() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "tok";
    // One file at the root and one a level down: bin serves both as a folder wrongly given to
    // --exec and as a step in a path that is found. The web build has its index.html, so it draws
    // no warning of its own.
    project.write("build/linux/game.x86_64", "elf");
    project.write("build/linux/bin/run.sh", "#!/bin/sh\n");
    project.write("build/web/index.html", "<html>");
  }

  // The slot and the storage upload of one build of `slug`.
  void expectUpload(const std::string& slug, int n) {
    // The number goes into both the upload id and the storage path, which keeps the slots of one
    // test apart: n = 2 gives up-2 and /storage/2. The put_url lies on the fake itself, so the PUT
    // lands in the same script and log as the API calls.
    const std::string id = std::to_string(n);
    fake.expect("POST", "/api/v1/creator/games/" + slug + "/uploads", 201,
                R"({"upload_id":"up-)" + id + R"(","put_url":")" + fake.base() + "/storage/" + id +
                    R"(","headers":{}})");
    fake.expect("PUT", "/storage/" + id, 200, "");
  }

  // Runs the words in text mode, then in JSON mode, and checks that both
  // fail with `message` and send nothing.
  void expectRefused(const std::vector<std::string>& words, const std::string& message) {
    // A test makes several refusals in a row; the trace tells which one a failure belongs to.
    SCOPED_TRACE(message);
    EXPECT_RUN(run(words), 1, "", "error: " + message + "\n");
    // Right behind the command word, where no flag can take it as a value.
    auto json = words;
    // The words may end in a flag that lacks its value. With "--notes" last, an appended --json
    // would follow it, and the expected "nothing follows it" would no longer describe the command
    // line.
    json.insert(json.begin() + 1, "--json");
    const auto r = run(json);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // With false as its third argument, parse returns a discarded value for bad input instead of
    // throwing. That value equals no object, so output that is not JSON fails here with its text
    // shown. Comparing the whole object also rules out further members beside "error".
    EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false), nlohmann::json({{"error", message}}))
        << r.out;
    // Checked once, after both runs, so a request from either mode shows up. A request from
    // earlier in the same test would fail it too.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }

  // The body of the one request sent to `path`.
  nlohmann::json bodyOf(const std::string& path) const {
    // The first match by path wins, whatever its method. Callers use it where the test has sent
    // one request to that path; with two builds, the second slot's body would not be reached.
    for (const auto& req : fake.requests())
      if (req.path == path) return nlohmann::json::parse(req.body, nullptr, false);
    // ADD_FAILURE records the failure but does not leave the function, so a value is still
    // returned; null holds none of the members the callers look up.
    ADD_FAILURE() << "no request to " << path;
    return nullptr;
  }
};

TEST_F(PushSafety, ASwitchGivenAValueThatMeansOffIsRefused) {
  // Two switches carry a value here and the message names --draft. The end of each message depends
  // on the switch, as leaving it out means something different for each of the three.
  expectRefused({"push", "build/linux", "--version", "1", "--game", "g", "--draft=false",
                 "--publish-game=no"},
                "--draft=false: push's switches take no value; leave --draft out to publish the "
                "release");
  // No shell runs here, so $X arrives as literal text, as a variable left unexpanded in a script
  // would; it is refused like "no" and "0". The word release gives the same refusal as push.
  expectRefused({"release", "build/linux", "--version", "1", "--game", "g", "--publish-game=$X"},
                "--publish-game=$X: push's switches take no value; leave --publish-game out to "
                "keep the page as it is");
  expectRefused({"push", "build/linux", "--version", "1", "--game", "g", "--dry-run=0"},
                "--dry-run=0: push's switches take no value; leave --dry-run out to push for "
                "real");

  // Values that mean "on" are taken, and --json keeps its rule: given is on.
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  expectUpload("g", 1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  // This PATCH of the game comes after the release and answers --publish-game=yes; the pushes
  // without that switch queue none.
  fake.expect("PATCH", "/api/v1/creator/games/g", 200, "{}");
  const auto r = run({"push", "build/linux", "--version", "1", "--game", "g", "--draft=true",
                      "--publish-game=yes", "--json=false"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The output parses as JSON although --json=false was given, and --draft=true shows at both
  // ends: "published" is false in the result and "publish" is false in the request.
  EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false)["published"], false) << r.out;
  EXPECT_EQ(bodyOf("/api/v1/creator/games/g/releases")["publish"], false);
}

TEST_F(PushSafety, OtherCommandsWarnOfASwitchValue) {
  project.write("tolvane.json", R"({"game":"g","title":"From the manifest"})");
  for (bool json : {false, true}) {
    // The PATCH is expected in spite of "=no": outside push the switch counts as given and the
    // command goes on. An answer serves one request, so each mode queues its own.
    fake.expect("PATCH", "/api/v1/creator/games/g", 200, R"({"slug":"g","url":"u"})");
    std::vector<std::string> words = {"update", "--from-manifest=no"};
    if (json) words.push_back("--json");
    const auto r = run(words);
    EXPECT_EQ(r.status, 0);
    // The warning goes to standard error in text mode only; with --json that stream stays empty.
    EXPECT_EQ(r.err, json ? ""
                          : "warning: --from-manifest=no: switches take no value, so "
                            "--from-manifest counts as given\n");
  }
}

TEST_F(PushSafety, AVersionTheServiceHasAsLatestIsRefusedBeforePacking) {
  const std::string message =
      "g 1.0.0 is already out (the service's latest version of the game); pass a new --version";
  const char* game = R"({"slug":"g","status":"published","latest_version":"1.0.0"})";
  for (bool json : {false, true}) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(json ? "json" : "text") + (dry ? ", dry run" : ""));
      // A dry run asks for the account before the game, so this answer is queued first.
      if (dry) fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
      fake.expect("GET", "/api/v1/games/g", 200, game);
      // v1.0.0 is given while the service says 1.0.0: the leading "v" is dropped before the
      // comparison, and the message shows the version without it.
      std::vector<std::string> words = {"push",   "build/linux", "--version",
                                        "v1.0.0", "--game",      "g"};
      if (dry) words.push_back("--dry-run");
      if (json) words.push_back("--json");
      const auto r = run(words);
      EXPECT_EQ(r.status, 1);
      if (json) {
        // Compared as raw text, which works because the message holds nothing that JSON would
        // escape.
        EXPECT_EQ(r.out, "{\"error\":\"" + message + "\"}\n");
      } else {
        EXPECT_EQ(r.err, "error: " + message + "\n");
      }
      // In JSON mode nothing else here looks at standard error, so this line is what rules out a
      // packing step there.
      EXPECT_EQ(r.err.find("zipping"), std::string::npos);
      // Verified inside the loop, so that an answer left unasked is reported under the trace of
      // the mode that left it.
      fake.verify();
    }
  }
  for (const auto& req : fake.requests()) EXPECT_EQ(req.method, "GET") << req.path;
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // Another version goes ahead.
  fake.expect("GET", "/api/v1/games/g", 200, game);
  // The game's answer is the same as in the refused runs; 1.0.1 against 1.0.0 is what lets the
  // push through.
  expectUpload("g", 1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1.0.1"})");
  EXPECT_EQ(run({"push", "build/linux", "--version", "1.0.1", "--game", "g"}).status, 0);
}

TEST_F(PushSafety, APreReleaseOnTheStableChannelIsNamedBeforePacking) {
  const std::string notice =
      "warning: 1.5.0-rc.1 looks like a pre-release but goes to the stable channel; pass --beta "
      "to keep it off the main download";
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  expectUpload("g", 1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1.5.0-rc.1"})");
  const auto r = run({"push", "build/linux", "--version", "1.5.0-rc.1", "--game", "g"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". Since
  // the prefix runs on into the zipping line, it proves both that the warning comes first and that
  // nothing stands between the two.
  EXPECT_EQ(r.err.rfind(notice + "\n  zipping build/linux", 0), 0u) << r.err;

  // The dry run shows it, in both forms.
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  const auto dry =
      run({"push", "build/linux", "--version", "2.0-beta2", "--game", "g", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  // The dry run's text report goes to standard output, warnings included, whereas a real push
  // warns on standard error.
  EXPECT_NE(dry.out.find("\nwarning: 2.0-beta2 looks like a pre-release"), std::string::npos)
      << dry.out;
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  const auto json = run(
      {"push", "build/linux", "--version", "1.0.0-alpha", "--game", "g", "--dry-run", "--json"});
  EXPECT_EQ(json.err, "");
  // In JSON the text has no "warning: " in front. The whole array is compared, so a second warning
  // would fail as well.
  EXPECT_EQ(
      nlohmann::json::parse(json.out, nullptr, false)["warnings"],
      nlohmann::json::array({"1.0.0-alpha looks like a pre-release but goes to the stable channel; "
                             "pass --beta to keep it off the main download"}))
      << json.out;

  // Nothing said with --beta, nor for a version that only has a dash.
  for (const std::vector<std::string>& quiet :
       {std::vector<std::string>{"--version", "1.5.0-rc.1", "--beta"},
        {"--version", "2024-06-01"}}) {
    // The dash in 2024-06-01 is followed by digits alone, unlike -rc.1, -beta2 and -alpha above.
    // The game's empty answer names no latest version and no platforms, so those checks have
    // nothing to warn of either.
    fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    std::vector<std::string> words = {"push", "build/linux", "--game", "g", "--dry-run"};
    words.insert(words.end(), quiet.begin(), quiet.end());
    const auto q = run(words);
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.out.find("warning"), std::string::npos) << q.out;
  }
}

TEST_F(PushSafety, AValueFlagWithoutItsValueIsRefused) {
  expectRefused({"push", "build/linux", "--game", "g", "--version", "1.0.1", "--notes"},
                "--notes needs a value, but nothing follows it; give --notes its value, or leave "
                "it out");
  // "--" is not swallowed as the notes' text. The message names it, and its advice differs from
  // the case where the words simply end.
  expectRefused({"push", "build/linux", "--game", "g", "--version", "1.0.1", "--notes", "--"},
                "--notes needs a value, but the next argument is --; give --notes its value first");
  // TOLVANE_API is set in the environment, yet it does not stand in for the value missing here.
  expectRefused({"push", "build/linux", "--version", "1", "--game", "g", "--api"},
                "--api needs a value, but nothing follows it; give --api its value, or leave it "
                "out");

  // A value behind "=" is the user's own word, even when it looks like a flag.
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  expectUpload("g", 1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const auto r = run({"push", "build/linux", "--version", "1", "--game", "g", "--notes=--draft"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto release = bodyOf("/api/v1/creator/games/g/releases");
  EXPECT_EQ(release["notes_md"], "--draft");
  // Still true: the text "--draft" became the notes and was not read a second time as the switch.
  EXPECT_EQ(release["publish"], true);
}

TEST_F(PushSafety, TheBuildMustHoldItsExecutable) {
  expectRefused({"push", "build/linux", "--version", "1", "--game", "g", "--exec", "nothere.sh"},
                "build/linux: the executable \"nothere.sh\" is not in this build; give --exec (or "
                "\"exec\") as a path inside it");
  // A folder is no executable, and what the ignore patterns leave out is
  // not in the archive.
  expectRefused({"push", "build/linux", "--version", "1", "--game", "g", "--exec", "bin"},
                "build/linux: the executable \"bin\" is not in this build; give --exec (or "
                "\"exec\") as a path inside it");
  // run.sh is on disk, but the pattern *.sh keeps it out of the archive. The check therefore goes
  // by what would be packed, not by what the folder holds.
  expectRefused({"push", "build/linux", "--version", "1", "--game", "g", "--exec", "bin/run.sh",
                 "--ignore", "*.sh"},
                "build/linux: the executable \"bin/run.sh\" is not in this build; give --exec (or "
                "\"exec\") as a path inside it");
  // The file on disk is game.x86_64, so a capital G is enough to miss it. A name from the manifest
  // gets the same check and the same message as one from --exec.
  project.write("tolvane.json", R"({"game":"g","builds":[{"platform":"linux",)"
                                R"("path":"build/linux","exec":"Game.x86_64"}]})");
  expectRefused({"push", "--version", "1"},
                "build/linux: the executable \"Game.x86_64\" is not in this build; give --exec "
                "(or \"exec\") as a path inside it");

  // Written with a backslash or "./", it is found.
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  expectUpload("g", 1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  // The manifest written above is still in place and supplies the game, which is why no --game is
  // given.
  const auto r = run({"push", "build/linux", "--version", "1", "--exec", ".\\bin\\run.sh"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The backslashes and the leading dot are resolved for the lookup only; the release request
  // carries the text exactly as the user wrote it.
  EXPECT_EQ(bodyOf("/api/v1/creator/games/g/releases")["builds"][0]["exec"], ".\\bin\\run.sh");
}

TEST_F(PushSafety, ABundlesExecutableIsFoundWithOrWithoutTheBundlesName) {
  project.write("build/Game.app/Contents/MacOS/Game", "mach-o");
  // Contents/Game leaves out the MacOS level. A file of the right name elsewhere in the bundle
  // does not satisfy the check.
  expectRefused(
      {"push", "build/Game.app", "--version", "1", "--game", "g", "--exec", "Contents/Game"},
      "build/Game.app: the executable \"Contents/Game\" is not in this build; give --exec (or "
      "\"exec\") as a path inside it");
  int upload = 0;
  for (const std::string exec : {"Contents/MacOS/Game", "Game.app/Contents/MacOS/Game"}) {
    SCOPED_TRACE(exec);
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    // The counter gives the two runs the slots 1 and 2, so their uploads go to different storage
    // addresses.
    expectUpload("g", ++upload);
    fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
    const auto r = run({"push", "build/Game.app", "--version", "1", "--game", "g", "--exec", exec});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST_F(PushSafety, AWebBuildWithoutItsPageIsWarnedOf) {
  project.write("build/web2/game.html", "<html>");
  const std::string warning =
      "warning: the web build build/web2 has no index.html at its root, so its page may not start";
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  // Two builds in one push mean two slot and PUT pairs, in the order of the paths on the command
  // line, and a single release after them.
  expectUpload("g", 1);
  expectUpload("g", 2);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const auto r = run({"push", "build/web", "build/web2", "--version", "1", "--game", "g"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The warning is about build/web2, the second path, yet it stands before the first build's
  // zipping line: all builds are looked over before any is packed.
  EXPECT_EQ(r.err.rfind(warning + "\n  zipping build/web\u2026\n", 0), 0u) << r.err;

  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  const auto dry = run({"push", "build/web2", "--version", "1", "--game", "g", "--dry-run"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_NE(dry.out.find("\n" + warning + "\n"), std::string::npos) << dry.out;
}

TEST_F(PushSafety, AMissingPathIsNamedBeforeItsPlatform) {
  // The misspelt folder name tells no platform either. The missing path is reported first, since a
  // complaint about the platform would send the user after the wrong mistake.
  expectRefused({"push", "build/wndows", "--version", "1", "--game", "g"},
                "build/wndows: stat build/wndows: no such file or directory");
  // One good path does not help: nothing is sent for build/linux when the path beside it is
  // missing.
  expectRefused({"push", "build/linux", "build/nothing", "--version", "1", "--game", "g"},
                "build/nothing: stat build/nothing: no such file or directory");
}

TEST_F(PushSafety, AGameTheServiceNamedOtherwiseIsNamedAsItIs) {
  project.write("tolvane.json", R"({"game":"star-path","title":"Star Path"})");
  for (bool json : {false, true}) {
    // Both passes ask for star-path again: the first run leaves the manifest's game as it was, and
    // the note below asks the user to change it.
    fake.expect("GET", "/api/v1/games/star-path", 404, R"({"message":"not found"})");
    fake.expect("POST", "/api/v1/creator/games", 201,
                R"({"slug":"star-path-2","status":"draft","url":"u"})");
    // From here on the addresses use the slug the service answered with, not the one that was
    // asked for. A push that kept star-path would miss these answers.
    expectUpload("star-path-2", 1);
    fake.expect("POST", "/api/v1/creator/games/star-path-2/releases", 201, R"({"version":"1"})");
    std::vector<std::string> words = {"push", "build/linux", "--version", "1"};
    if (json) words.push_back("--json");
    const auto r = run(words);
    EXPECT_EQ(r.status, 0) << r.err;
    // Built from the service's address and the new slug. The creation answer's own "url" is "u",
    // so a result that copied it would fail.
    const std::string page = fake.base() + "/games/star-path-2";
    if (json) {
      const auto doc = nlohmann::json::parse(r.out, nullptr, false);
      EXPECT_EQ(doc["game"], "star-path-2");
      EXPECT_EQ(doc["url"], page);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "\u2713 Released star-path-2 1 \u2192 " + page + "\n");
      EXPECT_NE(r.err.find("Created game star-path-2\nnote: the service named the game "
                           "star-path-2, not star-path; set \"game\" in tolvane.json to "
                           "star-path-2 so that the next push goes to it\n"),
                std::string::npos)
          << r.err;
      // The creation answer's "status":"draft" brings this second note, which follows the one
      // about the name.
      EXPECT_NE(r.err.find("\nnote: the page of star-path-2 is still a draft, so players cannot "
                           "see this release yet; publish it with `tolvane update --game "
                           "star-path-2 --status published`"),
                std::string::npos)
          << r.err;
    }
    fake.verify();
  }
}

TEST_F(PushSafety, AManifestBuildWithAnEmptyPlatformGoesUpAsWritten) {
  project.write("tolvane.json", R"({"game":"g","builds":[{"platform":"","path":"build/linux"}]})");
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  expectUpload("g", 1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const auto r = run({"push", "--version", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto slot = bodyOf("/api/v1/creator/games/g/uploads");
  // The empty platform is sent as it is and not filled in from the folder's name, linux.
  EXPECT_EQ(slot["platform"], "");
  // Made of the path's last part alone. Where a platform is set it follows after a dash, as in
  // build-linux.zip for the path build.
  EXPECT_EQ(slot["filename"], "linux.zip");
  EXPECT_EQ(bodyOf("/api/v1/creator/games/g/releases")["builds"][0]["platform"], "");
}

}  // namespace
}  // namespace tolvane::test

namespace tolvane::test {
namespace {

// The service refuses a platform it does not know only after the upload:
// the name is checked first, the one meant named, the dry run failing
// where the push would.
TEST_F(PushSafety, AnUnknownPlatformIsRefusedWithTheOneMeant) {
  // Ends each message below. A name with no near match, such as xbox, goes straight from the
  // quoted word to this list.
  const std::string known = "; the platforms are windows, macos, linux, web, android, gba";
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "push");
    // Takes its list by value, so the switch is added to a copy. expectRefused then runs the words
    // in text and JSON mode, which makes four runs for each message over the two passes. Its empty
    // log also shows that the dry run refuses before asking for the account.
    const auto words = [dry](std::vector<std::string> w) {
      if (dry) w.push_back("--dry-run");
      return w;
    };
    expectRefused(
        words({"push", "build/linux", "--platform", "win", "--version", "1", "--game", "g"}),
        "--platform: unknown platform \"win\" (did you mean windows?)" + known);
    expectRefused(
        words({"push", "build/linux", "--platform", "lnux", "--version", "1", "--game", "g"}),
        "--platform: unknown platform \"lnux\" (did you mean linux?)" + known);
    expectRefused(
        words({"push", "build/linux", "--platform", "xbox", "--version", "1", "--game", "g"}),
        "--platform: unknown platform \"xbox\"" + known);
    // The first build is valid and the second is not. With no flag to blame, the message names the
    // manifest and the build's path.
    project.write("tolvane.json",
                  R"({"game":"g","builds":[{"platform":"linux","path":"build/linux"},)"
                  R"({"platform":"HTML5","path":"build/web"}]})");
    expectRefused(words({"push", "--version", "1"}),
                  "tolvane.json: the build build/web: unknown platform \"HTML5\" (did you mean "
                  "web?)" +
                      known);
    // Removed so that the second pass starts without a manifest, as the first one did.
    fs::remove(project.path() / "tolvane.json");
  }
}

// The --exec check asks the walk that packs: a linked folder is one entry
// of its own in the archive, never entered, so a path through it is not in
// the build, in the check and in the dry run alike.
TEST_F(PushSafety, AnExecutableThroughALinkedFolderIsNotInTheBuild) {
  project.write("build/linked/real/game.x86_64", "elf");
  // The target is relative to the link's own folder, so bin leads to build/linked/real. On disk
  // bin/game.x86_64 can be opened, and a plain test for the file's existence would accept it.
  fs::create_directory_symlink("real", project.path() / "build/linked/bin");
  const std::string message =
      "build/linked: the executable \"bin/game.x86_64\" is not in this build; give --exec (or "
      "\"exec\") as a path inside it";
  expectRefused({"push", "build/linked", "--platform", "linux", "--version", "1", "--game", "g",
                 "--exec", "bin/game.x86_64"},
                message);
  expectRefused({"push", "build/linked", "--platform", "linux", "--version", "1", "--game", "g",
                 "--exec", "bin/game.x86_64", "--dry-run"},
                message);
  // The file where it really is passes, and the dry run counts the link.
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  const auto r = run({"push", "build/linked", "--platform", "linux", "--version", "1", "--game",
                      "g", "--exec", "real/game.x86_64", "--dry-run", "--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The three are the folder real, the file in it and the link bin. Entering the link would add a
  // fourth, bin/game.x86_64.
  EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false)["builds"][0]["entries"], 3) << r.out;
}

// A version below the latest, and a stable release without a build for
// some of the game's platforms, are said before anything is packed, and in
// the dry run's warnings; neither refuses.
TEST_F(PushSafety, ALowerVersionAndMissingPlatformsAreWarnedOf) {
  // Pushing 1.1.0 for linux alone triggers both warnings: 1.1.0 is below 1.2.0, and linux taken
  // from the three platforms leaves windows and web, named in the order of this answer.
  const char* game =
      R"({"slug":"g","latest_version":"1.2.0","platforms":["linux","windows","web"]})";
  const std::string lower =
      "1.1.0 is lower than 1.2.0, the latest version of g: the page would show 1.1.0 as the "
      "latest release";
  const std::string missing =
      "this stable release of g has no build for windows, web, which the game offers now: "
      "players may lose those downloads; push them too, or pass --beta";
  fake.expect("GET", "/api/v1/games/g", 200, game);
  expectUpload("g", 1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1.1.0"})");
  const auto r = run({"push", "build/linux", "--version", "1.1.0", "--game", "g"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Pins the order: the version's warning, the platforms' warning, then packing.
  EXPECT_EQ(
      r.err.rfind("warning: " + lower + "\nwarning: " + missing + "\n  zipping build/linux", 0), 0u)
      << r.err;

  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  fake.expect("GET", "/api/v1/games/g", 200, game);
  const auto dry =
      run({"push", "build/linux", "--version", "1.1.0", "--game", "g", "--dry-run", "--json"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(nlohmann::json::parse(dry.out, nullptr, false)["warnings"],
            nlohmann::json::array({lower, missing}))
      << dry.out;

  // On the beta channel the main download stays; a higher version, or one
  // that is no version of numbers, says nothing of the order.
  const struct {
    // The version must be the second word, because the trace below shows flags[1]. Build paths may
    // follow it, as in the second case.
    std::vector<std::string> flags;
    const char* latest;
  } quiet[] = {
      {{"--version", "1.3.0", "--beta"}, "1.2.0"},
      {{"--version", "1.10", "build/web", "build/windows", "--beta"}, "1.9.9"},
      {{"--version", "nightly", "--beta"}, "1.2.0"},
      {{"--version", "1.0.0", "--beta"}, "gold"},
  };
  // The 1.10 case pushes this folder, and a path that does not exist would be refused. In that
  // case parts compare as numbers: 10 is above 9, so 1.10 is higher than 1.9.9, while compared as
  // text it would be lower.
  project.write("build/windows/Game.exe", "MZ");
  for (const auto& q : quiet) {
    SCOPED_TRACE(q.flags[1]);
    fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
    fake.expect("GET", "/api/v1/games/g", 200,
                std::string(R"({"latest_version":")") + q.latest +
                    R"(","platforms":["linux","windows","web"]})");
    std::vector<std::string> words = {"push", "build/linux", "--game", "g", "--dry-run"};
    words.insert(words.end(), q.flags.begin(), q.flags.end());
    const auto out = run(words);
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out.find("warning"), std::string::npos) << out.out;
  }
}

// A CI job run again on a released tag: with --skip-existing the version
// already out is a notice and status 0, nothing packed or sent.
TEST_F(PushSafety, SkipExistingEndsAReleasedVersionQuietlyWell) {
  const char* game = R"({"slug":"g","latest_version":"1.0.0"})";
  const std::string notice =
      "g 1.0.0 is already out (the service's latest version of the game); nothing to push "
      "(--skip-existing)";
  fake.expect("GET", "/api/v1/games/g", 200, game);
  // The notice goes to standard error and standard output stays empty, so a script that reads the
  // result finds no release line.
  EXPECT_RUN(run({"push", "build/linux", "--version", "v1.0.0", "--game", "g", "--skip-existing"}),
             0, "", notice + "\n");
  fake.expect("GET", "/api/v1/games/g", 200, game);
  const auto json = run(
      {"push", "build/linux", "--version", "1.0.0", "--game", "g", "--skip-existing", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  // "skipped" tells a JSON reader that status 0 came without a release. The order of the members
  // does not matter to this comparison.
  EXPECT_EQ(nlohmann::json::parse(json.out, nullptr, false),
            nlohmann::json({{"game", "g"}, {"skipped", true}, {"version", "1.0.0"}}))
      << json.out;
  fake.expect("GET", "/api/v1/me", 200, R"({"username":"ada"})");
  fake.expect("GET", "/api/v1/games/g", 200, game);
  const auto dry = run(
      {"push", "build/linux", "--version", "1.0.0", "--game", "g", "--skip-existing", "--dry-run"});
  EXPECT_EQ(dry.status, 0);
  // The whole report is compared: after the notice there is no list of builds, as nothing would be
  // pushed.
  EXPECT_EQ(dry.out, "Dry run: nothing was packed, uploaded or created.\naccount  ada\nrelease  " +
                         notice + "\n");
  fake.verify();
  // Covers all three modes at once: the runs may look things up, but a POST or PUT would mean that
  // a slot, an upload or a release was asked for.
  for (const auto& req : fake.requests()) EXPECT_EQ(req.method, "GET") << req.path;
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // Another version goes ahead as without the switch.
  fake.expect("GET", "/api/v1/games/g", 200, game);
  expectUpload("g", 1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1.0.1"})");
  EXPECT_EQ(
      run({"push", "build/linux", "--version", "1.0.1", "--game", "g", "--skip-existing"}).status,
      0);
}

}  // namespace
}  // namespace tolvane::test

namespace tolvane::test {
namespace {

// A 2xx answer to the release request means the release exists: members
// that cannot be read are a warning, never a failure that would have the
// user push again into a conflict or a second release.
TEST_F(PushSafety, AMadeReleaseWhoseAnswerIsOddIsStillASuccess) {
  const std::string warning =
      "the release was made, but the service's answer to it could not be read in full: ";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    expectUpload("g", 1);
    // "builds" is an object where a list is expected, while "version" is fine. So one member fails
    // to be read and the other must still reach the result.
    fake.expect("POST", "/api/v1/creator/games/g/releases", 201,
                R"({"version":"1.0.0","builds":{"platform":"linux"}})");
    std::vector<std::string> words = {"push", "build/linux", "--version", "1.0.0", "--game", "g"};
    if (json) words.push_back("--json");
    const auto r = run(words);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (json) {
      const auto doc = nlohmann::json::parse(r.out, nullptr, false);
      EXPECT_EQ(doc["version"], "1.0.0") << r.out;
      // The unreadable member is given as null; the malformed object is not passed on.
      EXPECT_TRUE(doc["builds"].is_null()) << r.out;
      // ASSERT ends the test here if there is no array, since the next line indexes into it.
      ASSERT_TRUE(doc["warnings"].is_array()) << r.out;
      EXPECT_EQ(doc["warnings"][0].get<std::string>().rfind(warning, 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, "\u2713 Released g 1.0.0 \u2192 " + fake.base() + "/games/g\n");
      // The leading newline shows that the warning starts a line of its own after the progress
      // output. The text goes on to name the member that could not be read.
      EXPECT_NE(r.err.find("\nwarning: " + warning + "json: member \"builds\""), std::string::npos)
          << r.err;
    }
  }
}

}  // namespace
}  // namespace tolvane::test

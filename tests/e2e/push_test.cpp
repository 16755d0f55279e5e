// push against the scripted service and storage: the requests in order, the
// archive that reaches storage (read back by Python's zipfile), refusals and
// clean-up of temporary archives.

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <sstream>

#include "support/cli_fixture.h"
#include "support/fake_service.h"
#include "support/raw_server.h"

namespace tolvane::test {
namespace {

// 2024-01-02 03:04:05 UTC
constexpr time_t kMtime = 1704164645;

// Lists an archive's entries: name, method, mode, flags, extra fields, DOS
// time and, for links, the target.
const char* kInspect = R"(
import sys, zipfile, stat
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    mode = i.external_attr >> 16
    line = '%s|%d|%o|%d|%s|%04d-%02d-%02d %02d:%02d:%02d|%d' % ((i.filename, i.compress_type, mode, i.flag_bits & 0x800, i.extra.hex()) + i.date_time + (i.create_system,))
    if stat.S_ISLNK(mode): line += '|' + z.read(i).decode()
    print(line)
)";

// Sets the access and modification times to kMtime so that archive listings can be compared as
// fixed text. lutimes changes a symlink itself; a call that followed links would stamp the target
// and leave the link with its creation time.
void touch(const std::filesystem::path& p) {
  const timeval tv[2] = {{kMtime, 0}, {kMtime, 0}};
  lutimes(p.c_str(), tv);
}

// Points the CLI at the scripted service through its environment. Tests queue the expected
// requests on the fake, run the command, then read back what was received with fake.requests(),
// where the position in the list is the position in the run.
class Push : public CliTest {
 protected:
  FakeService fake;
  Push() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "tok";
  }

  // Queues the pair of requests that one build causes: the slot request to the API, then the PUT
  // to the URL which that slot hands out. The number ties them together: 1 gives upload up-1, path
  // /storage/1 and token secret-1. The API path is fixed to game g, so a test for another slug has
  // to script the pair itself.
  void expectUpload(int n, int storageStatus = 200) {
    const std::string id = std::to_string(n);
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                R"({"upload_id":"up-)" + id + R"(","put_url":")" + fake.base() + "/storage/" + id +
                    R"(","headers":{"X-Upload-Token":"secret-)" + id +
                    R"(","Content-Type":"application/zip"}})");
    fake.expect("PUT", "/storage/" + id, storageStatus, "");
  }

  // Lists the entries of an archive received as bytes, one line per entry in the format printed by
  // kInspect. Python needs a real file, so the bytes go to disk first. A damaged archive trips the
  // testzip assertion in the script, which shows here as a non-zero status with Python's message.
  std::string inspect(const std::string& archive) const {
    // The copy lies beside the temporary folder, not in it, so it cannot upset tmpIsEmpty. The
    // process id keeps test processes running side by side from sharing the name.
    const auto zipPath =
        tmp.path().parent_path() / ("inspect-" + std::to_string(getpid()) + ".zip");
    {
      FILE* f = fopen(zipPath.c_str(), "wb");
      fwrite(archive.data(), 1, archive.size(), f);
      fclose(f);
    }
    RunOptions opts;
    opts.env = {{"PATH", "/usr/bin:/bin"}};
    const auto r = runProcess("/usr/bin/python3", {"-c", kInspect, zipPath.string()}, opts);
    std::filesystem::remove(zipPath);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // True when the run left nothing in its temporary folder, which is how the tests see that packed
  // archives were removed after success and after failure alike.
  bool tmpIsEmpty() const { return std::filesystem::is_empty(tmp.path()); }
};

// Follows one folder through the whole exchange: game lookup, slot, storage, release. The tree
// holds one example of each packing rule, and the listing near the end states the outcome for all
// of them.
TEST_F(Push, FolderGoesUpAsAZipAndTheReleaseIsCreated) {
  const auto root = project.path() / "build" / "linux";
  project.write("build/linux/MyGame.x86_64", std::string(5000, 'x'));
  // The upper-case extension still counts as a script: the file is listed with mode 100755.
  project.write("build/linux/run.SH", "#!/bin/sh\n");
  project.write("build/linux/readme.txt", "hi");
  project.write("build/linux/lib/libfoo.so.1", "elf");
  // A folder named .git is left out of the archive with its content. The next two entries mark the
  // limit of that rule: a plain file named .git and a .gitignore are both packed.
  project.write("build/linux/.git/HEAD", "ref");
  project.write("build/linux/sub/.git", "gitdir: elsewhere");
  project.write("build/linux/.gitignore", "");
  project.write("build/linux/\u00fcn\u00ef.txt", "u");
  // Has no file in it, so it reaches the archive only if folders get entries of their own.
  std::filesystem::create_directories(root / "empty");
  std::filesystem::create_symlink("libfoo.so.1", root / "lib" / "libfoo.so");
  // An unusual mode, to show that a file's own permission bits are carried over: the listing has
  // 100640 for it, not 100644.
  chmod((root / "readme.txt").c_str(), 0640);
  // Runs after the whole tree is written, because creating an entry in a folder changes that
  // folder's modification time.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) touch(e.path());
  for (const char* d : {"lib", "sub", "empty", ".git"}) touch(root / d);

  fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g"})");
  expectUpload(1);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201,
              R"({"version":"1.2.0","builds":[{"platform":"linux","filename":"linux.zip"}]})");
  // The version is given with spaces and a leading v, and the release request below carries plain
  // 1.2.0. No platform is passed, yet the slot says linux. The archive is linux.zip, without a
  // second "linux" appended, unlike latest-linux.zip for a folder whose name differs from its
  // platform.
  const auto r =
      run({"push", "build/linux/", "--game", "g", "--version", " v1.2.0 ", "--arch", "x64"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 Released g 1.2.0 \u2192 " + fake.base() + "/games/g\n");
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 4u);
  const std::string archive = reqs[2].body;
  // Progress redraws its line with carriage returns, and how often it does so is not fixed, so the
  // comparison stops at the first one.
  EXPECT_EQ(r.err.substr(0, r.err.find('\r')),
            "  zipping build/linux/\u2026\n\u2191 linux.zip (linux, 1.3 KB)\n");

  // The slot request names the archive, its digest and size.
  EXPECT_EQ(reqs[1].body.rfind(
                R"({"arch":"x64","filename":"linux.zip","platform":"linux","sha256":")", 0),
            0u);
  // The announced size must equal the number of bytes that storage received. The closing brace in
  // the pattern keeps a longer number with the same leading digits from matching.
  EXPECT_NE(reqs[1].body.find(R"("size":)" + std::to_string(archive.size()) + "}"),
            std::string::npos);
  // Storage gets the slot's headers and nothing of the API's.
  EXPECT_EQ(reqs[2].header("x-upload-token"), "secret-1");
  EXPECT_EQ(reqs[2].header("content-type"), "application/zip");
  EXPECT_FALSE(reqs[2].hasHeader("authorization"));
  EXPECT_FALSE(reqs[2].hasHeader("user-agent"));
  // Shows the defaults when no option is given: the stable channel, empty notes and a published
  // release.
  EXPECT_EQ(
      reqs[3].body,
      R"({"builds":[{"upload_id":"up-1","platform":"linux","arch":"x64"}],"channel":"stable",)"
      R"("notes_md":"","publish":true,"version":"1.2.0"})");

  // Worked out from kMtime: 1704164645 is 0x65937d25, which is 25 7d 93 65 with the low byte
  // first. The tag 0x5455 and the length 5 are written low byte first as well, giving 5554 and
  // 0500.
  const std::string ext =
      "5554050001"
      "257d9365";  // 0x5455, 5 bytes, flags 1, mtime little-endian
  // Entries come in byte order of their names, so capitals precede small letters and the non-ASCII
  // name is last. Files are deflated (8), while folders and links are stored (0). DOS time counts
  // in steps of two seconds, so 03:04:05 appears as 03:04:06, and the exact second survives in the
  // extra field. The 2048 flag marks a UTF-8 name and is set just for the name that needs it.
  EXPECT_EQ(inspect(archive), ".gitignore|8|100644|0|" + ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "MyGame.x86_64|8|100755|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "empty/|0|40755|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "lib/|0|40755|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "lib/libfoo.so|0|120777|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3|libfoo.so.1\n"
                                  "lib/libfoo.so.1|8|100644|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "readme.txt|8|100640|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "run.SH|8|100755|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "sub/|0|40755|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "sub/.git|8|100644|0|" +
                                  ext +
                                  "|2024-01-02 03:04:06|3\n"
                                  "\u00fcn\u00ef.txt|8|100644|2048|" +
                                  ext + "|2024-01-02 03:04:06|3\n");
  EXPECT_TRUE(tmpIsEmpty());
}

// Two builds from the manifest make seven requests: the lookup is 0, the macOS slot and upload are
// 1 and 2, the Windows pair is 3 and 4, the release is 5 and the page update is 6. The indices
// below rely on that order.
TEST_F(Push, ManifestBuildsBundleAndPlainFileWithDraftBetaAndJson) {
  project.write("tolvane.json", R"({"game":"g","builds":[
      {"platform":"macos","path":"build/Game.app","exec":"Game.app/Contents/MacOS/Game"},
      {"platform":"windows","path":"build/Game.exe"}]})");
  project.write("build/Game.app/Contents/MacOS/Game", "bin");
  project.write("build/Game.exe", "MZ");
  project.write("notes.md", "# Notes\n");
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  expectUpload(1);
  expectUpload(2);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"2.0.0-rc"})");
  // Publishing the page fails on purpose. The release already exists by then, so the run still
  // ends with status 0.
  fake.expect("PATCH", "/api/v1/creator/games/g", 500, R"({"message":"page is locked"})");
  // Gives conflicting options on purpose: the notes file wins over --notes, and --platform does
  // not override the platforms that the manifest states for its builds.
  const auto r =
      run({"release", "--version", "2.0", "--beta", "--draft", "--publish-game", "--notes", "x",
           "--notes-file", "notes.md", "--platform", "ignored", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The version printed is the one the service answered, 2.0.0-rc, not the 2.0 that was asked for.
  // The answer names no builds, hence the null.
  EXPECT_EQ(r.out,
            "{\n  \"builds\": null,\n  \"game\": \"g\",\n  \"published\": false,\n  \"url\": \"" +
                fake.base() + "/games/g\",\n  \"version\": \"2.0.0-rc\"\n}\n");
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 7u);
  EXPECT_NE(reqs[1].body.find(R"("filename":"Game-macos.zip")"), std::string::npos) << reqs[1].body;
  // A bundle keeps its own folder as the top entry, unlike a plain folder, whose content sits at
  // the root. That makes the exec path from the manifest valid inside the archive.
  EXPECT_EQ(inspect(reqs[2].body).substr(0, 10), "Game.app/|");
  EXPECT_NE(inspect(reqs[2].body).find("Game.app/Contents/MacOS/Game|8|100755|"),
            std::string::npos);
  EXPECT_NE(reqs[3].body.find(R"("filename":"Game.exe")"), std::string::npos);
  // A single file is uploaded as it is, without being zipped.
  EXPECT_EQ(reqs[4].body, "MZ");
  // The upload ids come from the slots and link the release to what was stored. A build without an
  // exec in the manifest sends no such key.
  EXPECT_EQ(
      reqs[5].body,
      R"({"builds":[{"upload_id":"up-1","platform":"macos","exec":"Game.app/Contents/MacOS/Game"},)"
      R"({"upload_id":"up-2","platform":"windows"}],"channel":"beta","notes_md":"# Notes\n",)"
      R"("publish":false,"version":"2.0"})");
  // The page is published even though the release itself is a draft; the two options are
  // independent.
  EXPECT_EQ(reqs[6].body, R"({"status":"published"})");

  // Text mode: the draft message, and the warning for the page.
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  // One upload is scripted this time: a path on the command line replaces the two builds in the
  // manifest, while the game still comes from there.
  expectUpload(3);
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"3"})");
  fake.expect("PATCH", "/api/v1/creator/games/g", 500, R"({"message":"page is locked"})");
  const auto t = run({"push", "build/Game.exe", "--version", "3", "--draft", "--publish-game"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, "\u2713 Saved g 3 as a draft release\n");
  // The leading newline in the pattern requires the warning to start on a line of its own, not at
  // the end of a progress line.
  EXPECT_NE(t.err.find("\nwarning: couldn't publish the game page: page is locked\n"),
            std::string::npos)
      << t.err;
  EXPECT_TRUE(tmpIsEmpty());
}

// Queues no request on the fake, and compares the whole of both output streams and the exit
// status.
TEST_F(Push, RefusalsComeBeforeAnyRequest) {
  project.write("build/game.zip", "zip");
  // Several cases have more than one thing wrong, which pins the order of the checks. The missing
  // x.exe is not mentioned when the game is unknown or the notes file cannot be opened, and a
  // missing version is reported before a missing build path. A version of just "v" counts as none.
  // Aliases such as release and publish are reported as push.
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"push", "build/game.zip", "--game", "g"}, "--version is required (e.g. --version 1.2.0)"},
      {{"push", "--version", "v", "--game", "g"}, "--version is required (e.g. --version 1.2.0)"},
      {{"push", "x.exe", "--version", "1"},
       "which game? pass --game <slug> or run `tolvane init` to create tolvane.json"},
      {{"push", "build/game.zip", "--version", "1", "--game", "g"},
       "can't tell the platform of build/game.zip; add --platform "
       "windows|macos|linux|web|android|gba"},
      {{"push", "--version", "1", "--game", "g"},
       "nothing to push: pass build paths or list them under \"builds\" in tolvane.json"},
      {{"push", "x.exe", "--version", "1", "--game", "g", "--notes-file", "none.md"},
       "open none.md: no such file or directory"},
      // A typo would take the next argument as its value and push something
      // else: a flag push does not know is refused first of all.
      {{"push", "--draf", "build/web", "--version", "1.0.0-rc1", "--game", "g"},
       "unknown flag --draf for push (did you mean --draft?)"},
      {{"release", "--version", "1", "--verbose"}, "unknown flag --verbose for push"},
      {{"publish", "-publish=yes", "--version", "1"},
       "unknown flag --publish for push (did you mean --publish-game?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_RUN(run(c.argv), 1, "", "error: " + c.err + "\n");
  }
  EXPECT_RUN(
      run({"push", "--version", "1", "--json"}), 1,
      "{\"error\":\"which game? pass --game \\u003cslug\\u003e or run `tolvane init` to create "
      "tolvane.json\"}\n",
      "");
  // Comes last because it changes the environment for the rest of the test. The command also lacks
  // a version, so the message shows that sign-in is checked first.
  env.erase("TOLVANE_TOKEN");
  EXPECT_RUN(run({"publish"}), 1, "",
             "error: not signed in: run `tolvane login` (or set TOLVANE_TOKEN)\n");
}

// A release on a page players cannot see says so, once, after the result.
TEST_F(Push, ReleaseOnADraftPageSaysHowToPublishIt) {
  project.write("web/index.html", "<html>");
  // An empty notice means that no note may appear at all. The last three cases cover the reasons
  // for silence: the page is already public, the output is JSON, or the release is itself a draft.
  const struct {
    std::string status;
    std::vector<std::string> extra;
    std::string notice;
  } cases[] = {
      {"draft",
       {},
       "note: the page of g is still a draft, so players cannot see this release yet; "
       "publish it with `tolvane update --game g --status published`, or pass "
       "--publish-game next time\n"},
      {"unlisted",
       {},
       "note: the page of g is unlisted, so players cannot see this release yet; "
       "publish it with `tolvane update --game g --status published`, or pass "
       "--publish-game next time\n"},
      {"published", {}, ""},
      {"draft", {"--json"}, ""},
      {"draft", {"--draft"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + (c.extra.empty() ? "" : " " + c.extra[0]));
    // The page's status reaches the CLI in this lookup answer; the release answer below does not
    // repeat it.
    fake.expect("GET", "/api/v1/games/g", 200, R"({"slug":"g","status":")" + c.status + "\"}");
    expectUpload(1);
    fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
    std::vector<std::string> argv = {"push", "web", "--game", "g", "--version", "1"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    const auto r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    const bool text = c.extra.empty();
    const std::string released = "\u2713 Released g 1 \u2192 " + fake.base() + "/games/g\n";
    if (text) {
      EXPECT_EQ(r.out, released);
    }
    // Takes the last line with its newline. The search starts at size minus 2 to pass over the
    // final newline: for "a\nb\n" it finds index 1 and yields "b\n". With no earlier newline, npos
    // + 1 wraps to 0 and the whole text is taken, which also covers empty output.
    const auto lastLine = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    if (c.notice.empty()) {
      EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(lastLine, c.notice);
    }
  }
}

// Runs the same push twice against an unknown game, first without a manifest and then with one
// that has a title. Requests accumulate on the fake: the refused run makes request 0, and the
// second run makes 1 to 5.
TEST_F(Push, MissingGameIsCreatedFromTheManifestTitleOrRefused) {
  project.write("build/win64/game.exe", "MZ");
  fake.expect("GET", "/api/v1/games/g", 404, "");
  EXPECT_RUN(run({"push", "build/win64", "--game", "g", "--version", "1"}), 1, "",
             "error: game \"g\" not found in your account; create it with `tolvane init --title "
             "\u2026` or "
             "`tolvane create`\n");

  // The manifest's title creates the game, and what follows goes to the game
  // the service made, under the slug it gave.
  project.write("tolvane.json", R"({"game":"g","title":"Game","engine":"Godot"})");
  fake.expect("GET", "/api/v1/games/g", 404, R"({"error":"not_found"})");
  fake.expect("POST", "/api/v1/creator/games", 201, R"({"slug":"g-1"})");
  // Scripted by hand because the path carries g-1, the slug from the creation answer, and
  // expectUpload knows only g.
  fake.expect("POST", "/api/v1/creator/games/g-1/uploads", 201,
              R"({"upload_id":"up-1","put_url":")" + fake.base() + R"(/storage/1","headers":{}})");
  fake.expect("PUT", "/storage/1", 200, "");
  // The answer has no version, and the CLI does not fall back to the one it was given. That is why
  // the expected line has two spaces after g-1.
  fake.expect("POST", "/api/v1/creator/games/g-1/releases", 201, R"({})");
  const auto r = run({"push", "build/win64", "--version", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 Released g-1  \u2192 " + fake.base() + "/games/g-1\n");
  // Checks that the rename is explained before packing starts. The size is taken from request 4,
  // the upload, since the compressed length is not a fixed number.
  EXPECT_EQ(r.err.substr(0, r.err.find('\r')),
            "Created game g-1\nnote: the service named the game g-1, not g; set \"game\" in "
            "tolvane.json to g-1 so that the next push goes to it\n  zipping "
            "build/win64\u2026\n\u2191 win64-windows.zip (windows, " +
                std::to_string(fake.requests()[4].body.size()) + " B)\n");
  // The creation request asks for the manifest's slug, g; the service is free to answer with
  // another.
  EXPECT_EQ(fake.requests()[2].body, R"({"engine":"Godot","slug":"g","title":"Game"})");
}

TEST_F(Push, FailuresNameTheBuildAndLeaveNoArchiveBehind) {
  // A missing build, even the second of two, fails before any request.
  project.write("build/windows/game.exe", "MZ");
  EXPECT_RUN(run({"push", "build/nope", "--platform", "web", "--game", "g", "--version", "1"}), 1,
             "", "error: build/nope: stat build/nope: no such file or directory\n");
  // The first build exists and could be packed, so the empty request list below proves that all
  // paths are checked before work on any of them begins.
  EXPECT_RUN(run({"push", "build/windows", "build/wndows", "--platform", "windows", "--game", "g",
                  "--version", "1"}),
             1, "", "error: build/wndows: stat build/wndows: no such file or directory\n");
  EXPECT_TRUE(fake.requests().empty());

  // A FIFO inside the only build cannot be read: packing fails part-way,
  // before anything of it goes up. (In a later build it is found before any
  // request; see the dry-run tests.)
  project.write("web/index.html", "<html>");
  // A plain open of a FIFO for reading waits for a writer, so packing has to notice the file type
  // or the run would hang.
  ASSERT_EQ(mkfifo((project.path() / "web" / "pipe").c_str(), 0644), 0);
  // The lookup is the one request scripted for this run: packing comes after it and before the
  // slot request.
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  const auto fifo = run({"push", "web", "--game", "g", "--version", "1"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "  zipping web\u2026\nerror: web: open web/pipe: not a regular file\n");
  EXPECT_TRUE(tmpIsEmpty());

  // The slot is refused: the archive is removed before the error.
  std::filesystem::remove(project.path() / "web" / "pipe");
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  // The archive is already packed when the slot is asked for, since the request carries its digest
  // and size. A refusal here therefore has a file to clean up.
  fake.expect("POST", "/api/v1/creator/games/g/uploads", 413, R"({"message":"build too large"})");
  const auto slot = run({"push", "web", "--game", "g", "--version", "1"});
  EXPECT_EQ(slot.status, 1);
  // Starts at the last "error:" to pass over the packing and progress output in front of it.
  EXPECT_EQ(slot.err.substr(slot.err.rfind("error:")), "error: build too large\n");
  EXPECT_TRUE(tmpIsEmpty());
}

// Storage sees the slot's headers byte for byte, an empty value included
// (a bare server: the fake's HTTP library drops empty headers).
TEST_F(Push, SlotHeadersGoOutAsHandedOutEvenWhenEmpty) {
  project.write("web/index.html", "<html>");
  // Guards head, which the server's handler writes and the test body reads.
  std::mutex mu;
  std::string head;
  RawServer storage([&](int fd, const std::string& h) {
    {
      std::lock_guard<std::mutex> lock(mu);
      head = h;
    }
    // The body is read before the answer is sent, so the upload is not cut short. The offset 16 is
    // the length of "Content-Length: ", and stoul stops at the carriage return after the digits.
    const auto at = h.find("Content-Length: ");
    if (at != std::string::npos) RawServer::readSome(fd, std::stoul(h.substr(at + 16)));
    RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  fake.expect("GET", "/api/v1/games/g", 200, "{}");
  // The slot sends the upload to the bare server, while the API requests stay with the fake.
  fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
              R"({"upload_id":"u","put_url":")" + storage.base() +
                  R"(/x","headers":{"X-Empty":"","X-Sig":"a b"}})");
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const auto r = run({"push", "web", "--game", "g", "--version", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::lock_guard<std::mutex> lock(mu);
  // An empty value leaves nothing after the colon, not even a space. The line breaks on both sides
  // make the pattern match a complete header line.
  EXPECT_NE(head.find("\r\nX-Empty:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Sig: a b\r\n"), std::string::npos) << head;
}

// A build path that is a link to a folder (build/latest -> v1.2.3) packs the
// folder it leads to, in an archive named after the link as given; links
// inside the tree stay links, whether they lead to a file or a folder.
TEST_F(Push, BuildPathThatIsALinkToAFolder) {
  namespace fs = std::filesystem;
  project.write("build/v1.2.3/game.x86_64", "elf");
  project.write("build/v1.2.3/lib/libfoo.so.1", "so");
  project.write("build/shared/big.pak", "pak");
  project.write("build/Game-1.0.app/Contents/MacOS/Game", "bin");
  fs::create_symlink("libfoo.so.1", project.path() / "build/v1.2.3/lib/libfoo.so");
  // Leads out of the build folder. The listing has just the link and its target text, so big.pak
  // is not pulled into the archive.
  fs::create_symlink("../shared", project.path() / "build/v1.2.3/data");
  fs::create_symlink("v1.2.3", project.path() / "build/latest");
  // The bundle's top entry must be Game.app/, the name of the link, and not Game-1.0.app/, the
  // folder it leads to.
  fs::create_symlink("Game-1.0.app", project.path() / "build/Game.app");

  const struct {
    std::string path, platform, archive, entries;
  } cases[] = {
      {"build/latest", "linux", "latest-linux.zip",
       "data|0|120777|0|../shared\n"
       "game.x86_64|8|100755|0\n"
       "lib/|0|40755|0\n"
       "lib/libfoo.so|0|120777|0|libfoo.so.1\n"
       "lib/libfoo.so.1|8|100644|0\n"},
      {"build/Game.app", "macos", "Game-macos.zip",
       "Game.app/|0|40755|0\n"
       "Game.app/Contents/|0|40755|0\n"
       "Game.app/Contents/MacOS/|0|40755|0\n"
       "Game.app/Contents/MacOS/Game|8|100755|0\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The fake keeps the requests of earlier rounds, so this round's four are counted from here:
    // lookup, slot, upload, release.
    const size_t first = fake.requests().size();
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    expectUpload(++n);
    fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
    const auto r = run({"push", c.path, "--platform", c.platform, "--game", "g", "--version", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Cuts before the bracket with the platform and size, since the archive's size is not fixed
    // here.
    EXPECT_EQ(r.err.substr(0, r.err.find(" (")),
              "  zipping " + c.path + "\u2026\n\u2191 " + c.archive);
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), first + 4);
    EXPECT_NE(reqs[first + 1].body.find("\"filename\":\"" + c.archive + "\""), std::string::npos)
        << reqs[first + 1].body;
    // Name, method, mode and UTF-8 flag of each entry, and a link's target.
    std::string entries;
    std::istringstream lines(inspect(reqs[first + 2].body));
    for (std::string line; std::getline(lines, line);) {
      // Splits a line at the bars into name, method, mode, flag, extra field, time and system,
      // plus a target for links. Extra field, time and system are dropped because the files here
      // keep their real times, so "data|0|120777|0|(extra)|(time)|3|../shared" becomes
      // "data|0|120777|0|../shared".
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
      // Ends the test on a short line, before the indexing below could read past the fields.
      ASSERT_GE(f.size(), 7u) << line;
      entries +=
          f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + (f.size() > 7 ? "|" + f[7] : "") + "\n";
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_TRUE(tmpIsEmpty());
  }
}

}  // namespace
}  // namespace tolvane::test

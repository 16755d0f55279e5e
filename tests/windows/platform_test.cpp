// The Windows side of the platform seams, against the real system calls (or
// Wine's): Unicode names, the configuration folder, file information for
// packing, whole-file writes, temporary folders and the standard streams.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <shellapi.h>

#include <bit>
#include <set>

#include "platform/cpus.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "platform/windows_util.h"
#include "service/config.h"

namespace tolvane::platform {
namespace {

// Sets (or with nullptr removes) an environment variable for one test.
class ScopedEnv {
 public:
  // The handle-free way to tell an empty variable from a missing one: the value call gives 0 for
  // both, so had_ rests on the error code.
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[4096];
    // A successful call need not reset the last error, so a stale ERROR_ENVVAR_NOT_FOUND from
    // earlier code would make an empty variable look absent.
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    had_ = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (n < 4096) old_.assign(buf, n);
    SetEnvironmentVariableW(name, value);
  }
  // A variable that was missing goes back to missing, since a null value deletes it; one that was
  // set but empty is put back as empty.
  ~ScopedEnv() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  // Kept as a bare pointer and used again in the destructor, so the name must outlive the object.
  // The string literals passed in this file do.
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

// A fresh folder, removed with everything in it afterwards.
class Scratch : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so tests can rely on dir being an
  // existing folder.
  void SetUp() override {
    auto made = makeTempDir("tolvane-test-");
    ASSERT_FALSE(made.failed()) << made.error().message();
    dir = *made;
  }
  void TearDown() override { removeTree(dir); }
  std::string at(const std::string& name) const { return dir + "\\" + name; }
  // The assertion returns from put alone; the calling test is marked failed but goes on with its
  // next statement.
  void put(const std::string& name, const std::string& bytes) {
    ASSERT_FALSE(writeFile(at(name), bytes, 0644).failed()) << name;
  }
  // The names a listing gives, in its order.
  static std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    auto entries = listDir(folder);
    // A function that returns a value cannot use ASSERT, so the failure is recorded here and the
    // guard below avoids reading entries that are not there.
    EXPECT_FALSE(entries.failed()) << entries.error().message();
    if (!entries.failed())
      for (const DirEntry& e : *entries) names.push_back(e.name);
    return names;
  }
  // The status the listing of the entry's folder carries for it.
  FileInfo listed(const std::string& folder, const std::string& name) {
    auto entries = listDir(folder);
    EXPECT_FALSE(entries.failed());
    if (!entries.failed())
      for (const DirEntry& e : *entries) {
        if (e.name != name) continue;
        EXPECT_TRUE(e.status.has_value()) << name;
        if (e.status) return *e.status;
      }
    // Reached when the listing failed, the name is absent or its entry has no status. The empty
    // FileInfo lets the caller's comparison go on after the recorded failure.
    ADD_FAILURE() << name << " not listed with a status";
    return {};
  }
  std::string dir;
};

// The listing's status stands in for linkStatus in the walk of a build.
void expectSameStatus(const FileInfo& got, const FileInfo& want) {
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.isDir, want.isDir);
  EXPECT_EQ(got.isLink, want.isLink);
  EXPECT_EQ(got.isRegular, want.isRegular);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.mtime, want.mtime);
}

// The CPUs a process may use follow its affinity mask, not the machine's.
TEST(WindowsCpus, TheAffinityMaskCounts) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  // This first call comes before the mask is narrowed, so on a machine with several CPUs a count
  // cached here would make the pinned check below fail.
  EXPECT_GE(usableCpus(), 1u);
  if (std::popcount(static_cast<unsigned long long>(process)) < 2) GTEST_SKIP() << "one CPU";
  // Isolates the lowest set bit, as x & -x does: for 1100 the negation ends in 0100, and the AND
  // leaves 0100. The result is a subset of the current mask, so it names a CPU the process may
  // already use.
  const DWORD_PTR lowest = process & (~process + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  const unsigned pinned = usableCpus();
  // The mask belongs to the whole process, so it is put back before the result is checked; later
  // tests in the same run would otherwise stay on one CPU.
  SetProcessAffinityMask(GetCurrentProcess(), process);
  EXPECT_EQ(pinned, 1u);
}

// The inner block ends before the second ScopedEnv starts, so the first one has already restored
// the old value. The last character lies above U+FFFF: a surrogate pair in UTF-16 has to come out
// as one four-byte sequence, not as two three-byte ones.
TEST(WindowsEnvironment, ValuesAsUtf8AndUnsetApartFromEmpty) {
  {
    ScopedEnv v(L"TOLVANE_TEST_VALUE", L"Zo\u00eb \u2713 \U0001D11E");
    EXPECT_EQ(getEnv("TOLVANE_TEST_VALUE"), "Zo\xC3\xAB \xE2\x9C\x93 \xF0\x9D\x84\x9E");
  }
  ScopedEnv gone(L"TOLVANE_TEST_VALUE", nullptr);
  EXPECT_EQ(getEnv("TOLVANE_TEST_VALUE"), std::nullopt);
}

// HOME is given a usable absolute folder in several rows to show that it does not take over when
// AppData is empty, missing or relative.
TEST(WindowsEnvironment, ConfigurationFileFromAppDataOnly) {
  struct Case {
    const wchar_t* appData;
    const wchar_t* home;
    std::string want;
  };
  // Without an absolute AppData there is no path (and no sign-in is stored),
  // rather than one under HOME or the current folder.
  const Case cases[] = {
      {L"C:\\Users\\Zo\u00eb\\AppData\\Roaming", L"C:\\home",
       "C:\\Users\\Zo\xC3\xAB\\AppData\\Roaming\\tolvane\\config.json"},
      {L"", L"C:\\home\\ada", ""},
      {nullptr, L"C:\\home\\ada", ""},
      {nullptr, nullptr, ""},
      {L"Roaming", nullptr, ""},
  };
  for (const auto& c : cases) {
    // Both guards live for one round of the loop, so a row never sees the values of the row
    // before. Windows ignores case in variable names, so this sets the same variable as APPDATA.
    ScopedEnv a(L"AppData", c.appData);
    ScopedEnv h(L"HOME", c.home);
    EXPECT_EQ(configPath(), c.want);
  }
}

// The fixture makes just the scratch folder, so saving has to create both the accented folder and
// the tolvane folder in it. Reading back through explicit UTF-8 bytes checks that the accented
// name was not converted on the way.
TEST_F(Scratch, ConfigurationSavedAndLoadedUnderAppData) {
  const std::wstring appData = win::wide(at("Roaming \u00e9"));
  ScopedEnv a(L"AppData", appData.c_str());
  // The load below is handed getEnv, so these two are removed to let the result depend on the
  // saved file rather than on the shell that runs the tests.
  ScopedEnv t(L"TOLVANE_TOKEN", nullptr);
  ScopedEnv api(L"TOLVANE_API", nullptr);
  ASSERT_FALSE(saveConfigTo(configPath(), "tok", "http://127.0.0.1:1/api/v1", "ada").failed());
  const auto text = readFile(at("Roaming \xC3\xA9\\tolvane\\config.json"));
  ASSERT_FALSE(text.failed()) << text.error().message();
  // LF line ends, as everywhere else.
  EXPECT_EQ(*text,
            "{\n  \"token\": \"tok\",\n  \"api\": \"http://127.0.0.1:1/api/v1\",\n  \"user\": "
            "\"ada\"\n}");
  const config c = loadConfigFrom(configPath(), getEnv);
  EXPECT_EQ(c.Token, "tok");
  EXPECT_EQ(c.User, "ada");
}

TEST_F(Scratch, WholeFilesKeepTheirBytesAndReplaceAtOnce) {
  const std::string name = at("\xC3\xA9t\xC3\xA9 \xE2\x9C\x93.json");
  // The length is given because the text holds a NUL: without it the string would end after 11
  // bytes. 17 is 4 for "line", 2 for CR LF, 4 for "next", then LF, NUL, 0x1A and 4 for " end". CR
  // LF and 0x1A are bytes that text mode in the C runtime would change or take as the end of the
  // file.
  const std::string bytes = std::string("line\r\nnext\n\0\x1A end", 17);
  // Written first so that the second write has an existing file to replace.
  ASSERT_FALSE(writeFile(name, "old content", 0644).failed());
  ASSERT_FALSE(writeFile(name, bytes, 0644).failed());
  auto back = readFile(name);
  ASSERT_FALSE(back.failed()) << back.error().message();
  EXPECT_EQ(*back, bytes);
  // Nothing is left beside it.
  auto names = namesIn(dir);
  EXPECT_EQ(names, std::vector<std::string>{"\xC3\xA9t\xC3\xA9 \xE2\x9C\x93.json"});

  auto missing = readFile(at("nope.json"));
  ASSERT_TRUE(missing.failed());
  // rfind with position 0 matches at the start or not at all, so this is a prefix test. The
  // system's own wording after the colon is left open, as it differs between systems.
  EXPECT_EQ(missing.error().message().rfind("open " + at("nope.json") + ": ", 0), 0u);
}

TEST_F(Scratch, FoldersMadeWithTheirParentsButNotThroughAFile) {
  // Mixes both separators, and three of the folders are new, so each level has to be found and
  // made in turn.
  const std::string deep = at("a\\b/c \xE2\x9C\x93\\d");
  ASSERT_FALSE(makeDirs(deep, 0700).failed());
  auto st = status(deep);
  ASSERT_FALSE(st.failed());
  EXPECT_TRUE(st->isDir);
  EXPECT_FALSE(makeDirs(deep, 0700).failed()) << "an existing folder is fine";

  put("file", "x");
  const Error e = makeDirs(at("file\\sub"), 0700);
  ASSERT_TRUE(e.failed());
  // The message names the part of the path that is in the way, not the folder that was asked for.
  EXPECT_EQ(e.message(), "mkdir " + at("file") + ": not a directory");
}

TEST_F(Scratch, ListingInByteOrder) {
  for (const char* n : {"b", "a", "Z", "\xC3\xA9", "_x", "a.txt"}) put(n, "");
  ASSERT_FALSE(makeDirs(at("sub"), 0700).failed());
  // Upper case comes first (Z is 0x5A), then _ (0x5F), then lower case from 0x61, and the UTF-8
  // lead byte 0xC3 last. The folder sorts among the files, and "." and ".." are absent.
  EXPECT_EQ(namesIn(dir),
            (std::vector<std::string>{"Z", "_x", "a", "a.txt", "b", "sub", "\xC3\xA9"}));
  auto missing = listDir(at("none"));
  ASSERT_TRUE(missing.failed());
  EXPECT_EQ(missing.error().message().rfind("open " + at("none") + ": ", 0), 0u);
}

// The modes recorded in archives: what the C runtime reports for the same
// entries, without write access for group and others (Windows has neither),
// and pinned here as documented in files.h.
TEST_F(Scratch, ModesAsTheCRuntimeReportsThem) {
  put("plain.txt", "12345");
  put("Game.EXE", "MZ");
  put("run.bat", "@echo off");
  put("ro.txt", "r");
  ASSERT_TRUE(SetFileAttributesW(win::wide(at("ro.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_FALSE(makeDirs(at("folder.exe"), 0700).failed());
  struct Case {
    const char* name;
    uint32_t mode;
  };
  // The execute bits follow the extension whatever its case, while the read-only attribute takes
  // the write bit away: 0644 becomes 0444. A folder gets 0755 on its own account, whatever its
  // name ends in.
  const Case cases[] = {{"plain.txt", 0100644},
                        {"Game.EXE", 0100755},
                        {"run.bat", 0100755},
                        {"ro.txt", 0100444},
                        {"folder.exe", 040755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = linkStatus(at(c.name));
    ASSERT_FALSE(st.failed()) << st.error().message();
    EXPECT_EQ(st->mode, c.mode);
    struct _stat64 crt;
    ASSERT_EQ(_wstat64(win::wide(at(c.name)).c_str(), &crt), 0);
    // Masking with ~022 clears write access for group and others: the runtime's 0100666 becomes
    // 0100644 and 0100777 becomes 0100755, while 0100444 stays as it is.
    EXPECT_EQ(st->mode, static_cast<uint32_t>(crt.st_mode) & ~022u);
    // 0170000 selects the file type bits, so the flags are checked against the mode's own type and
    // not against the permissions.
    EXPECT_EQ(st->isDir, (c.mode & 0170000) == 040000);
    EXPECT_EQ(st->isRegular, (c.mode & 0170000) == 0100000);
    EXPECT_FALSE(st->isLink);
    expectSameStatus(listed(dir, c.name), *st);
  }
  SetFileAttributesW(win::wide(at("ro.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Scratch, SizeAndModificationTime) {
  put("f", std::string(70000, 'x'));
  {
    // Opened with no sharing, so the handle has to be closed before other code can open the file
    // for reading; the block around it sees to that. FILE_WRITE_ATTRIBUTES is the access
    // SetFileTime needs.
    win::Handle h(CreateFileW(win::wide(at("f")).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h.valid());
    // 2021-03-04 05:06:07 UTC.
    const uint64_t ticks = (1614834367ull + 11644473600ull) * 10000000ull;
    // FILETIME counts steps of 100 nanoseconds from 1601, hence the added seconds up to 1970 and
    // the factor of ten million. The 64-bit count is split into its low and high halves.
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &ft));
  }
  // Both calls must agree on a plain file, since there is no link to follow.
  for (auto st : {linkStatus(at("f")), status(at("f"))}) {
    ASSERT_FALSE(st.failed());
    EXPECT_EQ(st->size, 70000u);
    EXPECT_EQ(st->mtime, 1614834367);
  }
  expectSameStatus(listed(dir, "f"), *linkStatus(at("f")));
  auto missing = status(at("none"));
  ASSERT_TRUE(missing.failed());
  EXPECT_EQ(missing.error().message().rfind("stat " + at("none") + ": ", 0), 0u);
  auto missingLink = linkStatus(at("none"));
  ASSERT_TRUE(missingLink.failed());
  // The prefix differs from the one above, so an error shows whether the link itself or its target
  // was being looked at.
  EXPECT_EQ(missingLink.error().message().rfind("lstat " + at("none") + ": ", 0), 0u);
}

// Eight bytes read through a buffer of five come as 5, 3 and then 0, so a short count is normal
// near the end and zero means the end. Rewinding works after the end was reached and starts again
// at the first byte.
TEST_F(Scratch, InputFilesReadOnlyRegularFiles) {
  put("data", "abcdefgh");
  auto f = InputFile::open(at("data"));
  ASSERT_FALSE(f.failed()) << f.error().message();
  char buf[5];
  auto n = f->read(buf, 5);
  ASSERT_FALSE(n.failed());
  EXPECT_EQ(std::string(buf, *n), "abcde");
  n = f->read(buf, 5);
  EXPECT_EQ(std::string(buf, *n), "fgh");
  EXPECT_EQ(*f->read(buf, 5), 0u);
  ASSERT_TRUE(f->rewind());
  n = f->read(buf, 5);
  EXPECT_EQ(std::string(buf, *n), "abcde");

  // A folder and a device never stall a read.
  for (const std::string& path : {dir, std::string("NUL")}) {
    auto refused = InputFile::open(path);
    ASSERT_TRUE(refused.failed()) << path;
    EXPECT_EQ(refused.error().message(), "open " + path + ": not a regular file");
  }
}

TEST_F(Scratch, LinksAreReportedAndNeverFollowedOnRemoval) {
  ASSERT_FALSE(makeDirs(at("outside"), 0700).failed());
  put("outside\\keep.txt", "k");
  ASSERT_FALSE(makeDirs(at("tree"), 0700).failed());
  const std::wstring link = win::wide(at("tree\\to-outside"));
  // Wine, and Windows without developer mode or privilege, make none (Wine
  // even reports success without one).
  CreateSymbolicLinkW(link.c_str(), win::wide(at("outside")).c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // The attributes decide whether the test can go on, not the result of the call above.
  // GetFileAttributesW does not follow the link, so the reparse flag is the link's own.
  const DWORD attrs = GetFileAttributesW(link.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "this system made no symbolic link";
  auto st = linkStatus(win::utf8(link));
  ASSERT_FALSE(st.failed()) << st.error().message();
  EXPECT_TRUE(st->isLink);
  // The link type 0120000 with all permission bits: the write bits dropped for files and folders
  // stay on for links.
  EXPECT_EQ(st->mode, 0120777u);
  expectSameStatus(listed(at("tree"), "to-outside"), *st);
  auto target = readLink(win::utf8(link));
  ASSERT_FALSE(target.failed()) << target.error().message();
  // The target comes back as the plain path that was given, without the prefix Windows puts before
  // stored link targets.
  EXPECT_EQ(*target, at("outside"));
  auto followed = status(win::utf8(link));
  ASSERT_FALSE(followed.failed());
  EXPECT_TRUE(followed->isDir);

  // The link must be removed as an entry of its own. Walking through it would delete keep.txt in
  // the folder outside, which the last check looks for.
  removeTree(at("tree"));
  EXPECT_TRUE(status(at("tree")).failed());
  EXPECT_FALSE(readFile(at("outside\\keep.txt")).failed());
}

// Windows refuses to delete a file with the read-only attribute, so the removal has to deal with
// it first; one such file left two levels down would keep all its parent folders in place.
TEST_F(Scratch, RemoveTreeTakesReadOnlyFilesAndNestedFolders) {
  ASSERT_FALSE(makeDirs(at("t\\a\\b"), 0700).failed());
  put("t\\a\\b\\ro", "r");
  put("t\\top", "t");
  ASSERT_TRUE(SetFileAttributesW(win::wide(at("t\\a\\b\\ro")).c_str(), FILE_ATTRIBUTE_READONLY));
  removeTree(at("t"));
  // Asking for the attributes fails once the folder is gone, and this check does not go through
  // the platform functions under test.
  EXPECT_EQ(GetFileAttributesW(win::wide(at("t")).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsTempFolders, FreshPrivateNamesInTheSystemsFolder) {
  wchar_t buf[MAX_PATH + 1];
  // The count returned leaves out the closing NUL, so it serves directly as the string's length
  // below. The path normally ends in a backslash, which is stripped so that the expected prefix
  // has exactly one.
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  std::string base = win::utf8(std::wstring(buf, n));
  while (base.back() == '\\') base.pop_back();
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    auto made = makeTempDir("tolvane-");
    ASSERT_FALSE(made.failed()) << made.error().message();
    EXPECT_EQ(made->rfind(base + "\\tolvane-", 0), 0u) << *made;
    EXPECT_TRUE(status(*made)->isDir);
    seen.insert(*made);
  }
  // A set drops repeats, so three entries mean that no name was handed out twice.
  EXPECT_EQ(seen.size(), 3u);
  for (const auto& d : seen) removeTree(d);
}

TEST(WindowsText, LowerCaseByTheUnicodeMapping) {
  // One code point in, one out. U+0130 therefore gives a plain i, where full lower-casing would
  // add a combining dot, and the Kelvin sign U+212A gives an ordinary k. U+10400 takes two UTF-16
  // units, so a mapping done unit by unit would miss it. Characters without a lower case come back
  // unchanged.
  const std::pair<char32_t, char32_t> cases[] = {
      {U'A', U'a'},
      {U'z', U'z'},
      {U'1', U'1'},
      {U'\u00c9', U'\u00e9'},
      {U'\u03a3', U'\u03c3'},
      {U'\u0416', U'\u0436'},
      {U'\U00010400', U'\U00010428'},
      {U'\u4e2d', U'\u4e2d'},
      {U'\u0130', U'i'},
      {U'\u212a', U'k'},
      {U'\u1e9e', U'\u00df'},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(lowerCodePoint(in), want) << std::hex << static_cast<uint32_t>(in);
  }
}

// A pipe has no width: the progress bar then draws its frames whole.
TEST(WindowsText, NoWidthWhenStandardErrorIsNoConsole) {
  if (stderrIsTerminal()) GTEST_SKIP() << "standard error is a console here";
  EXPECT_EQ(stderrColumns(), 0);
}

TEST(WindowsText, BrowserAddressStaysOneWord) {
  EXPECT_EQ(win::browserArgument("https://tolvane.games/device?code=AB-CD&x=1"),
            "https://tolvane.games/device?code=AB-CD&x=1");
  // Spaces, quotes and control characters become percent escapes, as in a space to %20 and a tab
  // to %09, so the address cannot end early or split into two arguments. The first address shows
  // that ?, = and & stay as they are.
  EXPECT_EQ(win::browserArgument("http://h/a b\"c\td\n"), "http://h/a%20b%22c%09d%0A");
}

TEST(WindowsText, CommandLinesSplitBackIntoTheirArguments) {
  // The hard cases of Windows quoting: an empty argument needs quotes to exist at all, and
  // backslashes count double before a quote. So the two backslashes and the quote in the a, b
  // argument need five backslashes before the quote. The program path comes first because
  // CommandLineToArgvW reads the first argument by simpler rules.
  const std::vector<std::wstring> args = {L"C:\\Program Files\\x.exe",
                                          L"plain",
                                          L"",
                                          L"two words",
                                          L"say \"hi\"",
                                          L"C:\\dir\\",
                                          L"a\\\\\"b",
                                          L"tab\there",
                                          L"\u00e9\u2713"};
  int n = 0;
  wchar_t** back = CommandLineToArgvW(win::commandLine(args).c_str(), &n);
  ASSERT_NE(back, nullptr);
  // The strings are copied before LocalFree, which releases the pointer array and the text
  // together.
  std::vector<std::wstring> got(back, back + n);
  LocalFree(back);
  EXPECT_EQ(got, args);
}

TEST(WindowsSystem, RandomBytesHostNameAndNames) {
  unsigned char a[32] = {}, b[32] = {};
  randomBytes(a, sizeof a);
  randomBytes(b, sizeof b);
  // Two draws of 32 random bytes match with a chance of 1 in 2^256, so equality means a fault. The
  // next check shows that the zeroed buffer was really filled.
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
  EXPECT_NE(std::string(a, a + 32), std::string(32, '\0'));
  EXPECT_FALSE(hostName().value_or("").empty());
  EXPECT_STREQ(osName(), "windows");
  EXPECT_STREQ(archName(), "amd64");
  EXPECT_EQ(pathSeparator(), '\\');
}

// Output reaches a pipe as the exact UTF-8 bytes: no CR before LF, no code
// page conversion.
TEST(WindowsStreams, BytesReachAPipeUnchanged) {
  // The pipe is written and read on this one thread, so the text has to fit its buffer; 64 KiB is
  // asked for, far more than the text needs.
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
  win::Handle r(readEnd), w(writeEnd);
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, w.get());
  const std::string text = "\xE2\x9C\x93 Released star-path 1.0.0 \xE2\x86\x92 x\n\rbar\n";
  EXPECT_FALSE(writeStandard(StdStream::Err, text).failed());
  // Put back before the pipe's write end is closed, so that standard error never refers to a
  // closed handle.
  SetStdHandle(STD_ERROR_HANDLE, saved);
  // With the last write handle closed, ReadFile fails once the pipe is drained and the loop ends.
  // Left open, the read would wait forever.
  w.reset();
  std::string got;
  char buf[256];
  DWORD n;
  while (ReadFile(r.get(), buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  EXPECT_EQ(got, text);
}

}  // namespace
}  // namespace tolvane::platform

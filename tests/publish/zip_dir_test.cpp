#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "publish/name_check.h"
#include "publish/package.h"
#include "publish/sha256.h"
#include "publish/zip_dir.h"
#include "support/temp_dir.h"
#include "zip/zip_reader.h"

namespace tolvane {
namespace {

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The digest taken while the archive was written is that of the file on
// disk, whether the archive is small entries only or also has files streamed
// with descriptors, one of them with 64-bit sizes.
TEST(ZipDir, DigestIsThatOfTheArchiveOnDisk) {
  test::TempDir dir;
  const std::string streamed = randomBytes(150000, 1);
  const std::string huge = randomBytes(250000, 2);
  dir.write("tree/a.txt", "small");
  dir.write("tree/dir/streamed.bin", streamed);
  dir.write("tree/huge.bin", huge);
  dir.write("tree/z.txt", "after the big ones");
  std::filesystem::create_symlink("../a.txt", dir.path() / "tree/dir/link");

  zip::ParallelOptions lowered;
  lowered.threads = 2;
  lowered.chunkSize = 32 * 1024;
  lowered.chunks = 2;  // files over 64 KiB are streamed
  lowered.writer.max32 = 200000;
  lowered.writer.bufferSize = 4096;
  const struct {
    const char* name;
    zip::ParallelOptions options;
    bool streamed;
  } cases[] = {
      {"default limits", {}, false},
      {"lowered limits", lowered, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = (dir.path() / "out.zip").string();
    auto digest = zipDir(archive, (dir.path() / "tree").string(), "", {}, c.options);
    ASSERT_FALSE(digest.failed()) << digest.error().message();
    auto onDisk = sha256File(archive);
    ASSERT_FALSE(onDisk.failed()) << onDisk.error().message();
    EXPECT_EQ(digest->sha256, *onDisk);
    EXPECT_EQ(static_cast<uint64_t>(digest->size), std::filesystem::file_size(archive));

    ziptest::Archive a;
    ASSERT_EQ(ziptest::readArchive(archive, a), "");
    const struct {
      const char* name;
      bool descriptor;
      bool descriptor64;
    } want[] = {
        {"a.txt", false, false},
        {"dir/", false, false},
        {"dir/link", false, false},
        {"dir/streamed.bin", c.streamed, false},
        {"huge.bin", c.streamed, c.streamed},
        {"z.txt", false, false},
    };
    ASSERT_EQ(a.entries.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(a.entries[i].central.name, want[i].name);
      EXPECT_EQ(a.entries[i].descriptor, want[i].descriptor);
      EXPECT_EQ(a.entries[i].descriptor64, want[i].descriptor64);
    }
    EXPECT_EQ(a.hasZip64End, c.streamed);
    EXPECT_TRUE(a.entries[3].content == streamed);
    EXPECT_TRUE(a.entries[4].content == huge);
  }
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return status == 0 ? "" : "exit " + std::to_string(status) + ": " + out;
}

// A name that is not valid UTF-8 goes without the UTF-8 flag, as Info-ZIP
// writes it, so that readers that trust the flag still take the archive;
// the others keep it. Every reader we test with reads the whole archive.
// A thread of packing that meets an exception, a compressing thread or the
// hashing thread, fails the packing with an error like any other: no
// terminated process, no hang, nothing but the unfinished archive left in
// its folder (which the caller's temporary folder takes away).
TEST(ZipDir, AnExceptionOnAPackingThreadFailsThePacking) {
  test::TempDir dir;
  dir.write("tree/large.bin", randomBytes(3 << 20, 3));
  for (int i = 0; i < 20; ++i) dir.write("tree/small/" + std::to_string(i), "small file");
  const auto fault = [] { throw std::runtime_error("injected fault"); };
  zip::ParallelOptions compressFault;
  compressFault.beforeCompress = fault;
  packExtras hashFault;
  hashFault.beforeHash = fault;
  const struct {
    const char* name;
    zip::ParallelOptions options;
    packExtras extras;
    const char* message;
  } cases[] = {
      {"a compressing thread",
       compressFault,
       {},
       "archive: a compressing thread failed: injected fault"},
      {"the hashing thread", {}, hashFault, "sha256: the hashing thread failed: injected fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.path() / "out");
    std::filesystem::create_directory(dir.path() / "out");
    zip::ParallelOptions options = c.options;
    options.writer.directoryInMemory = 0;  // a spool file beside the archive from the start
    auto digest = zipDir((dir.path() / "out/a.zip").string(), (dir.path() / "tree").string(), "",
                         {}, options, c.extras);
    ASSERT_TRUE(digest.failed());
    EXPECT_EQ(digest.error().message(), c.message);
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::directory_iterator(dir.path() / "out"))
      left.push_back(f.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a.zip"});
  }
}

TEST(ZipDir, NamesThatAreNotUtf8GoWithoutTheUtf8Flag) {
  test::TempDir dir;
  dir.write("tree/bad\xFF\xFEname.txt", "raw bytes");
  dir.write("tree/caf\xC3\xA9.txt", "utf-8");
  dir.write("tree/dir\xFF/inner.txt", "inside");
  dir.write("tree/plain.txt", "ascii");
  const std::string archive = (dir.path() / "out.zip").string();
  nameCheck names(false);
  packExtras extras;
  extras.names = &names;
  auto digest = zipDir(archive, (dir.path() / "tree").string(), "", {}, {}, extras);
  ASSERT_FALSE(digest.failed()) << digest.error().message();

  ziptest::Archive a;
  ASSERT_EQ(ziptest::readArchive(archive, a), "");
  const struct {
    std::string name;
    bool utf8;
  } want[] = {
      {"bad\xFF\xFEname.txt", false}, {"caf\xC3\xA9.txt", true}, {"dir\xFF/", false},
      {"dir\xFF/inner.txt", false},   {"plain.txt", false},
  };
  ASSERT_EQ(a.entries.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.entries[i].central.name, want[i].name);
    EXPECT_EQ((a.entries[i].central.flags & 0x800) != 0, want[i].utf8);
    EXPECT_EQ((a.entries[i].local.flags & 0x800) != 0, want[i].utf8);
  }
  ASSERT_EQ(names.report().Findings.size(), 2u);
  EXPECT_EQ(names.report().Findings[0].Name, "bad\xFF\xFEname.txt");
  EXPECT_EQ(names.report().Findings[1].Name, "dir\xFF");

  // The readers run in a UTF-8 locale whatever the test's own: in another,
  // bsdtar cannot list the UTF-8 name it was handed.
  const std::string utf8 = "LC_ALL=C.UTF-8 ";
  EXPECT_EQ(run(utf8 +
                "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                "assert z.testzip() is None; assert len(z.namelist()) == 5' '" +
                archive + "'"),
            "");
  EXPECT_EQ(run(utf8 + "unzip -tqq '" + archive + "'"), "");
  if (std::system("command -v bsdtar >/dev/null 2>&1") == 0) {
    EXPECT_EQ(run(utf8 + "bsdtar -tf '" + archive + "' >/dev/null"), "");
  }
}

// The build's executable, as named with --exec or "exec", is stored 0755
// whatever its own bits; on a file system that keeps executable bits, the
// content of other files changes nothing.
TEST(ZipDir, TheBuildsExecutableIsStoredExecutable) {
  test::TempDir dir;
  const std::string elf = std::string(
                              "\x7F"
                              "ELF\x02\x01\x01",
                              7) +
                          std::string(100, '\0');
  dir.write("tree/StarPath", elf);
  dir.write("tree/libs/other-elf", elf);
  dir.write("tree/readme.txt", "read me");
  dir.write("bundle/Game.app/Contents/Resources/tool", "#!/bin/sh\n");
  for (const char* f : {"tree/StarPath", "tree/libs/other-elf", "tree/readme.txt",
                        "bundle/Game.app/Contents/Resources/tool"})
    std::filesystem::permissions(dir.path() / f, std::filesystem::perms(0644));
  const struct {
    const char* name;
    std::string root, bundle, exec;
    std::vector<std::pair<std::string, uint32_t>> modes;
  } cases[] = {
      {"named as typed",
       "tree",
       "",
       "./StarPath",
       {{"StarPath", 0755}, {"libs/other-elf", 0644}, {"readme.txt", 0644}}},
      {"named with Windows separators", "tree", "", "libs\\other-elf", {{"libs/other-elf", 0755}}},
      {"inside a bundle, relative to it",
       "bundle",
       "Game.app",
       "Contents/Resources/tool",
       {{"Game.app/Contents/Resources/tool", 0755}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = (dir.path() / "out.zip").string();
    packExtras extras;
    extras.exec = c.exec;
    auto digest = zipDir(archive, (dir.path() / c.root).string(), c.bundle, {}, {}, extras);
    ASSERT_FALSE(digest.failed()) << digest.error().message();
    ziptest::Archive a;
    ASSERT_EQ(ziptest::readArchive(archive, a), "");
    for (const auto& [name, mode] : c.modes) {
      bool seen = false;
      for (const auto& e : a.entries) {
        if (e.central.name != name) continue;
        seen = true;
        EXPECT_EQ((e.external >> 16) & 07777, mode) << name;
      }
      EXPECT_TRUE(seen) << name;
    }
  }
}

}  // namespace
}  // namespace tolvane

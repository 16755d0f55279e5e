#include "zip/zip_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/zlib_entries.h"
#include "zip/zip_reader.h"

namespace tolvane::zip {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDir = S_IFDIR;
constexpr uint32_t kReg = S_IFREG;
constexpr uint32_t kLnk = S_IFLNK;

uint32_t crcOf(const std::string& s) {
  return static_cast<uint32_t>(
      crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string text(size_t n) {
  std::string s;
  while (s.size() < n) s += "line " + std::to_string(s.size() % 977) + " of some text\n";
  s.resize(n);
  return s;
}

uint32_t le32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(ziptest::le(s, at, 4));
}

// The DOS encoding of a calendar time, for expectations.
std::pair<uint16_t, uint16_t> dos(int y, int mo, int d, int h, int mi, int s) {
  return {static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2)),
          static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d)};
}

bool unzipAvailable() { return std::system("command -v unzip >/dev/null 2>&1") == 0; }

// Info-ZIP's own test of every entry, when the machine has it.
void expectUnzipAccepts(const std::string& path) {
  if (!unzipAvailable()) return;
  std::string cmd = "unzip -tqq '" + path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "unzip -t rejects " << path;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  std::unique_ptr<Writer> open(const std::string& file, Options options = {}) {
    auto w = Writer::create(path(file), options);
    EXPECT_FALSE(w.failed()) << (!w.failed() ? "" : w.error().message());
    return !w.failed() ? std::move(*w) : nullptr;
  }

  static void addFile(Writer& w, const std::string& name, uint32_t mode, int64_t mtime,
                      const std::string& data, Method method = Method::Deflate,
                      size_t chunk = 4096) {
    ZlibEntries files(w);
    ASSERT_FALSE(files.beginFile(EntryHeader(name, mode, data.size(), mtime, method)).failed());
    for (size_t at = 0; at < data.size(); at += chunk) {
      ASSERT_FALSE(files.write(data.data() + at, std::min(chunk, data.size() - at)).failed());
    }
    // What a final empty read hands over; it must not disturb the CRC.
    ASSERT_FALSE(files.write(nullptr, 0).failed());
    ASSERT_FALSE(files.endFile().failed());
  }

  static ziptest::Archive read(const std::string& file) {
    ziptest::Archive a;
    std::string err = ziptest::readArchive(file, a);
    EXPECT_EQ(err, "");
    return a;
  }

  // What every entry must satisfy whatever it holds; the reader has checked
  // the sums of the local header or the descriptor against the central ones.
  // Only a streamed entry has a descriptor.
  static void expectConsistent(const ziptest::Entry& e, bool streamed = false) {
    SCOPED_TRACE(e.central.name);
    EXPECT_EQ(e.madeBy >> 8, 3) << "not made on Unix";
    EXPECT_EQ(e.local.name, e.central.name);
    EXPECT_EQ(e.local.versionNeeded, e.central.versionNeeded);
    EXPECT_EQ(e.local.flags, e.central.flags);
    EXPECT_EQ(e.descriptor, streamed);
    EXPECT_EQ(e.local.method, e.central.method);
    EXPECT_EQ(e.local.time, e.central.time);
    EXPECT_EQ(e.local.date, e.central.date);
    EXPECT_EQ(e.central.crc, crcOf(e.content));
    EXPECT_EQ(e.uncompressed, e.content.size());
  }

  test::TempDir dir_;
};

TEST_F(ZipWriterTest, EntriesKeepNamesOrderKindsAndContent) {
  const int64_t mtime = 1614834368;  // 2021-03-04 05:06:08 UTC
  struct Case {
    std::string name;
    uint32_t mode;
    Method method;
    std::string content;
    bool utf8 = false;
  };
  const std::vector<Case> cases = {
      {"docs/", kDir | 0755, Method::Stored, ""},
      {"docs/readme.txt", kReg | 0644, Method::Deflate, text(20000)},
      {"docs/link", kLnk | 0777, Method::Stored, "readme.txt"},
      {"empty/", kDir | 0700, Method::Stored, ""},
      {"ünïcode/日本.txt", kReg | 0600, Method::Deflate, "grüße", true},
      {"tool", kReg | 04755, Method::Stored, "#!/bin/sh\necho hi\n"},
      {"zero", kReg | 0644, Method::Deflate, ""},
  };
  auto w = open("a.zip");
  ASSERT_TRUE(w);
  for (const Case& c : cases) {
    if (S_ISDIR(c.mode)) {
      ASSERT_FALSE(w->addFolder(c.name, c.mode, mtime).failed());
    } else if (S_ISLNK(c.mode)) {
      ASSERT_FALSE(w->addSymlink(c.name, c.mode, mtime, c.content).failed());
    } else {
      addFile(*w, c.name, c.mode, mtime, c.content, c.method);
    }
  }
  ASSERT_FALSE(w->finish().failed());

  ziptest::Archive a = read(path("a.zip"));
  EXPECT_FALSE(a.hasZip64End);
  ASSERT_EQ(a.entries.size(), cases.size());
  auto [dosTime, dosDate] = dos(2021, 3, 4, 5, 6, 8);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ziptest::Entry& e = a.entries[i];
    SCOPED_TRACE(c.name);
    expectConsistent(e);
    EXPECT_EQ(e.central.name, c.name);
    EXPECT_EQ(e.central.method, static_cast<uint16_t>(c.method));
    EXPECT_EQ(e.content, c.content);
    EXPECT_EQ(e.external >> 16, c.mode);
    EXPECT_EQ((e.external & 0x10) != 0, S_ISDIR(c.mode)) << "DOS folder bit";
    EXPECT_EQ((e.central.flags & 0x800) != 0, c.utf8);
    EXPECT_EQ(e.central.time, dosTime);
    EXPECT_EQ(e.central.date, dosDate);
    EXPECT_EQ(e.central.extra(0x0001), nullptr) << "ZIP64 extra on a small archive";
    EXPECT_LE(e.central.versionNeeded, 20);
    for (const ziptest::Header* h : {&e.local, &e.central}) {
      const ziptest::Extra* t = h->extra(0x5455);
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(t->data.size(), 5u);
      EXPECT_EQ(t->data[0], 1) << "only the modification time is present";
      EXPECT_EQ(le32(t->data, 1), mtime);
    }
    if (S_ISDIR(c.mode)) {
      EXPECT_EQ(e.compressed, 0u);
      EXPECT_EQ(e.central.crc, 0u);
    }
  }
  // Text shrinks under Deflate.
  EXPECT_LT(a.entries[1].compressed, a.entries[1].uncompressed / 4);
  expectUnzipAccepts(path("a.zip"));
}

// Sets TZ for the scope, so local-time slips show up as a 14-hour shift.
struct ScopedTz {
  std::string old;
  bool had;
  explicit ScopedTz(const char* tz) {
    const char* o = getenv("TZ");
    had = o != nullptr;
    if (had) old = o;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had) {
      setenv("TZ", old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
};

// An odd second goes up to the next even one, as Info-ZIP does, carrying
// into the next minute, day, month and year; the extended timestamp keeps the
// exact second.
TEST_F(ZipWriterTest, DosTimeIsUtcRoundedUpAndClampedAndExtendedTimeIsUnsigned) {
  ScopedTz tz("XYZ-14");
  struct Case {
    int64_t mtime;
    std::pair<uint16_t, uint16_t> dos;
    uint32_t unix32;
  };
  const std::vector<Case> cases = {
      {1614834368, dos(2021, 3, 4, 5, 6, 8), 1614834368},
      {1614834369, dos(2021, 3, 4, 5, 6, 10), 1614834369},
      {1614902399, dos(2021, 3, 5, 0, 0, 0), 1614902399},   // midnight
      {1614556799, dos(2021, 3, 1, 0, 0, 0), 1614556799},   // end of February
      {1709164799, dos(2024, 2, 29, 0, 0, 0), 1709164799},  // into a leap day
      {1704067199, dos(2024, 1, 1, 0, 0, 0), 1704067199},   // new year
      {315532798, dos(1980, 1, 1, 0, 0, 0), 315532798},
      {315532800, dos(1980, 1, 1, 0, 0, 0), 315532800},
      {315532799, dos(1980, 1, 1, 0, 0, 0), 315532799},  // 1979 in UTC, 1980 locally
      {-86400, dos(1980, 1, 1, 0, 0, 0), 0},
      {4102444800, dos(2100, 1, 1, 0, 0, 0), 4102444800u},
      {4354819197, dos(2107, 12, 31, 23, 59, 58), 0xFFFFFFFF},
      {4354819199, dos(2107, 12, 31, 23, 59, 58), 0xFFFFFFFF},  // would round past 2107
      {4354819200, dos(2107, 12, 31, 23, 59, 58), 0xFFFFFFFF},
  };
  auto w = open("t.zip");
  ASSERT_TRUE(w);
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_FALSE(w->addFolder("d" + std::to_string(i) + "/", kDir | 0755, cases[i].mtime).failed());
  }
  ASSERT_FALSE(w->finish().failed());
  ziptest::Archive a = read(path("t.zip"));
  ASSERT_EQ(a.entries.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].mtime);
    const ziptest::Entry& e = a.entries[i];
    expectConsistent(e);
    EXPECT_EQ(e.central.time, cases[i].dos.first);
    EXPECT_EQ(e.central.date, cases[i].dos.second);
    const ziptest::Extra* t = e.central.extra(0x5455);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(le32(t->data, 1), cases[i].unix32);
  }
}

TEST_F(ZipWriterTest, EmptyArchiveIsAnEndRecordOnly) {
  auto w = open("e.zip");
  ASSERT_TRUE(w);
  ASSERT_FALSE(w->finish().failed());
  EXPECT_EQ(fs::file_size(path("e.zip")), 22u);
  ziptest::Archive a = read(path("e.zip"));
  EXPECT_TRUE(a.entries.empty());
  EXPECT_FALSE(a.hasZip64End);
  EXPECT_EQ(a.cdOffset, 0u);
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Data well past the buffer, in ragged pieces. A file that ends within
// streamAbove is held until its header is final, however far past the buffer
// it runs; a larger one is streamed with a descriptor, and one stream serves
// every entry. The tap sees exactly the file's bytes.
TEST_F(ZipWriterTest, FilesPastStreamAboveAndOnlyThoseGetDescriptors) {
  const size_t limit = 300000;
  Options o;
  o.bufferSize = 64 * 1024;
  o.streamAbove = limit;
  std::string tapped;
  o.tap = [&](const unsigned char* p, size_t n) {
    tapped.append(reinterpret_cast<const char*>(p), n);
  };
  const std::string mixed = text(700000) + randomBytes(500000, 1);
  const struct {
    const char* name;
    std::string data;
    Method method;
    size_t piece;
    bool streamed;
  } cases[] = {
      {"mixed", mixed, Method::Deflate, 65537, true},
      {"small", text(1000), Method::Deflate, 7, false},
      {"at the limit", randomBytes(limit, 2), Method::Deflate, 200000, false},
      {"one past it", text(limit + 1), Method::Deflate, 100000, true},
      {"stored", mixed, Method::Stored, 100003, true},
      {"stored at the limit", randomBytes(limit, 3), Method::Stored, 4096, false},
      {"empty", "", Method::Deflate, 1, false},
  };
  auto w = open("big.zip", o);
  ASSERT_TRUE(w);
  for (const auto& c : cases) addFile(*w, c.name, kReg | 0644, 1, c.data, c.method, c.piece);
  ASSERT_FALSE(w->finish().failed());

  EXPECT_TRUE(tapped == slurp(path("big.zip"))) << "tapped " << tapped.size();
  ziptest::Archive a = read(path("big.zip"));
  ASSERT_EQ(a.entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ziptest::Entry& e = a.entries[i];
    expectConsistent(e, cases[i].streamed);
    EXPECT_FALSE(e.descriptor64) << "no ZIP64 here";
    EXPECT_TRUE(e.content == cases[i].data) << e.central.name;
    if (cases[i].method == Method::Stored) {
      EXPECT_EQ(e.compressed, cases[i].data.size());
    }
  }
  EXPECT_LT(a.entries[0].compressed, mixed.size());
  // Random data stays Deflate and grows only by block overhead.
  EXPECT_EQ(a.entries[2].central.method, 8);
  EXPECT_LE(a.entries[2].compressed, limit + limit / 1000 + 64);
  expectUnzipAccepts(path("big.zip"));
}

// What a parallel compressor would hand over: independently deflated chunks,
// joined at byte boundaries, with the combined CRC.
TEST_F(ZipWriterTest, RawEntriesTakePrecompressedDataAsIs) {
  const std::string parts[] = {text(150000), randomBytes(70000, 3), text(5000)};
  std::string deflated, whole;
  uint32_t crc = crcOf("");
  for (size_t i = 0; i < 3; ++i) {
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, parts[i].size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parts[i].data()));
    z.avail_in = static_cast<uInt>(parts[i].size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, i == 2 ? Z_FINISH : Z_SYNC_FLUSH);
    ASSERT_EQ(rc, i == 2 ? Z_STREAM_END : Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    deflated += out;
    whole += parts[i];
    crc = static_cast<uint32_t>(crc32_combine(crc, crcOf(parts[i]), parts[i].size()));
  }
  auto w = open("raw.zip");
  ASSERT_TRUE(w);
  ASSERT_FALSE(
      w->beginRaw(EntryHeader("joined", kReg | 0644, whole.size(), 1, Method::Deflate)).failed());
  ASSERT_FALSE(w->writeRaw(deflated.data(), 1000).failed());
  ASSERT_FALSE(w->writeRaw(deflated.data() + 1000, deflated.size() - 1000).failed());
  ASSERT_FALSE(w->endRaw(crc, whole.size()).failed());
  ASSERT_FALSE(w->finish().failed());

  ziptest::Archive a = read(path("raw.zip"));
  ASSERT_EQ(a.entries.size(), 1u);
  expectConsistent(a.entries[0], true);  // no sums before the data
  EXPECT_TRUE(a.entries[0].stored == deflated);
  EXPECT_TRUE(a.entries[0].content == whole);
  expectUnzipAccepts(path("raw.zip"));
}

// Held, "big" gets its 64-bit sizes in the local ZIP64 extra; streamed, that
// extra holds zeros and its descriptor has 8-byte sizes. Either way the
// central directory has them in its own ZIP64 extra.
TEST_F(ZipWriterTest, Zip64FieldsWhenLimitsAreExceeded) {
  for (bool streamBig : {false, true}) {
    SCOPED_TRACE(streamBig ? "big streamed" : "big held");
    Options o;
    o.max32 = 1000;
    o.max16 = 2;
    if (streamBig) o.streamAbove = 2000;
    const std::string small = "tiny";
    const std::string big = randomBytes(5000, 4);
    const std::string edge = randomBytes(1000, 5);
    const std::string file = streamBig ? "z64s.zip" : "z64.zip";
    auto w = open(file, o);
    ASSERT_TRUE(w);
    addFile(*w, "small", kReg | 0644, 1, small);  // offset 0, sizes fit
    addFile(*w, "big", kReg | 0644, 1, big);      // sizes over the limit
    // The size fits, but Deflate makes random data slightly larger.
    addFile(*w, "edge", kReg | 0644, 1, edge);
    ASSERT_FALSE(w->addFolder("late/", kDir | 0755, 1).failed());  // offset over the limit
    ASSERT_FALSE(w->finish().failed());

    ziptest::Archive a = read(path(file));
    ASSERT_EQ(a.entries.size(), 4u);
    for (size_t i = 0; i < a.entries.size(); ++i) {
      expectConsistent(a.entries[i], streamBig && i == 1);
    }
    EXPECT_EQ(a.entries[1].content, big);
    EXPECT_EQ(a.entries[2].content, edge);
    EXPECT_GT(a.entries[2].compressed, 1000u);
    EXPECT_EQ(a.entries[2].local.compressed32, 0xFFFFFFFF);

    const ziptest::Entry& s = a.entries[0];
    EXPECT_EQ(s.local.extra(0x0001), nullptr);
    EXPECT_EQ(s.central.extra(0x0001), nullptr);
    EXPECT_EQ(s.central.versionNeeded, 20);

    const ziptest::Entry& b = a.entries[1];
    EXPECT_EQ(b.local.compressed32, 0xFFFFFFFF);
    EXPECT_EQ(b.local.uncompressed32, 0xFFFFFFFF);
    ASSERT_NE(b.local.extra(0x0001), nullptr);
    EXPECT_EQ(b.local.extra(0x0001)->data.size(), 16u);
    EXPECT_EQ(b.localUncompressed, streamBig ? 0 : big.size());
    EXPECT_EQ(b.descriptor64, streamBig);
    EXPECT_EQ(b.central.compressed32, 0xFFFFFFFF);
    EXPECT_EQ(b.central.uncompressed32, 0xFFFFFFFF);
    EXPECT_EQ(b.offset32, b.offset) << "its offset fits";
    ASSERT_NE(b.central.extra(0x0001), nullptr);
    EXPECT_EQ(b.central.extra(0x0001)->data.size(), 16u);
    EXPECT_EQ(b.uncompressed, big.size());
    EXPECT_EQ(b.central.versionNeeded, 45);

    const ziptest::Entry& l = a.entries[3];
    EXPECT_EQ(l.local.extra(0x0001), nullptr) << "a local header holds no offset";
    EXPECT_EQ(l.offset32, 0xFFFFFFFF);
    ASSERT_NE(l.central.extra(0x0001), nullptr);
    EXPECT_EQ(l.central.extra(0x0001)->data.size(), 8u);
    EXPECT_GT(l.offset, 1000u);
    EXPECT_EQ(l.central.versionNeeded, 45);

    EXPECT_TRUE(a.hasZip64End);
    EXPECT_EQ(a.count, 4u);
    EXPECT_EQ(a.endEntriesTotal, 0xFFFF);
    EXPECT_EQ(a.endCdOffset, 0xFFFFFFFF);
    EXPECT_EQ(a.endCdSize, a.cdSize) << "the size fits and stays";
    expectUnzipAccepts(path(file));
  }
}

TEST_F(ZipWriterTest, EntryCountLimitIsExact) {
  for (int count : {2, 3}) {
    SCOPED_TRACE(count);
    Options o;
    o.max16 = 2;
    std::string name = "n" + std::to_string(count) + ".zip";
    auto w = open(name, o);
    ASSERT_TRUE(w);
    for (int i = 0; i < count; ++i) {
      ASSERT_FALSE(w->addFolder(std::to_string(i) + "/", kDir | 0755, 1).failed());
    }
    ASSERT_FALSE(w->finish().failed());
    ziptest::Archive a = read(path(name));
    EXPECT_EQ(a.hasZip64End, count > 2);
    EXPECT_EQ(a.entries.size(), static_cast<size_t>(count));
  }
}

TEST_F(ZipWriterTest, MoreThan65535EntriesUseTheZip64EndRecord) {
  const size_t count = 65536 + 10;
  auto w = open("many.zip");
  ASSERT_TRUE(w);
  for (size_t i = 0; i < count; ++i) {
    if (i % 2) {
      ASSERT_FALSE(w->addFolder("d" + std::to_string(i) + "/", kDir | 0755, 1).failed());
    } else {
      addFile(*w, "f" + std::to_string(i), kReg | 0644, 1, "", Method::Stored);
    }
  }
  ASSERT_FALSE(w->finish().failed());
  ziptest::Archive a = read(path("many.zip"));
  EXPECT_TRUE(a.hasZip64End);
  EXPECT_EQ(a.endEntriesTotal, 0xFFFF);
  EXPECT_EQ(a.count, count);
  ASSERT_EQ(a.entries.size(), count);
  for (size_t i = 0; i < count; i += 9973) {
    EXPECT_EQ(a.entries[i].central.name,
              (i % 2 ? "d" : "f") + std::to_string(i) + (i % 2 ? "/" : ""));
  }
  EXPECT_EQ(a.entries.back().central.name, "d" + std::to_string(count - 1) + "/");
  expectUnzipAccepts(path("many.zip"));
}

// Central records past the memory limit wait in a spool file beside the
// archive, which is byte for byte the archive made without one; the spool is
// gone once the archive is finished, or when the writer goes without that.
TEST_F(ZipWriterTest, CentralDirectorySpoolsPastItsMemoryLimit) {
  const auto write = [&](const std::string& name, size_t inMemory, size_t entries, bool finish) {
    Options o;
    o.directoryInMemory = inMemory;
    auto w = open(name, o);
    ASSERT_TRUE(w);
    for (size_t i = 0; i < entries; ++i) {
      if (i % 3 == 0) {
        ASSERT_FALSE(w->addFolder("d" + std::to_string(i) + "/", kDir | 0755, 1).failed());
      } else {
        addFile(*w, "f" + std::to_string(i), kReg | 0644, 1, text(i % 50));
      }
    }
    EXPECT_EQ(fs::exists(path(name) + Writer::kSpoolSuffix), inMemory < 1000) << name;
    if (finish) {
      ASSERT_FALSE(w->finish().failed());
    }
  };
  write("memory.zip", size_t{1} << 20, 700, true);
  write("spooled.zip", 500, 700, true);
  write("one-record-a-time.zip", 0, 700, true);
  for (const char* name : {"memory.zip", "spooled.zip", "one-record-a-time.zip"}) {
    EXPECT_FALSE(fs::exists(path(name) + Writer::kSpoolSuffix)) << name;
  }
  const std::string want = test::readFile(path("memory.zip"));
  EXPECT_TRUE(test::readFile(path("spooled.zip")) == want);
  EXPECT_TRUE(test::readFile(path("one-record-a-time.zip")) == want);
  EXPECT_EQ(read(path("spooled.zip")).entries.size(), 700u);

  write("abandoned.zip", 500, 100, false);
  EXPECT_FALSE(fs::exists(path("abandoned.zip") + Writer::kSpoolSuffix));
}

// Held or streamed, a local header without room for 64-bit sizes cannot
// announce them, nor can the 32-bit descriptor that goes with it.
TEST_F(ZipWriterTest, EntryOutgrowingItsDeclaredSizeFails) {
  for (uint64_t streamAbove : {uint64_t{1} << 20, uint64_t{100}}) {
    SCOPED_TRACE(streamAbove);
    Options o;
    o.max32 = 1000;
    o.streamAbove = streamAbove;
    auto w = open("grow.zip", o);
    ASSERT_TRUE(w);
    ZlibEntries files(*w);
    const std::string data = randomBytes(5000, 5);
    ASSERT_FALSE(
        files.beginFile(EntryHeader("grew", kReg | 0644, 10, 1, Method::Deflate)).failed());
    ASSERT_FALSE(files.write(data.data(), data.size()).failed());
    Error e = files.endFile();
    ASSERT_TRUE(e.failed());
    EXPECT_NE(e.message().find("grew"), std::string::npos) << e.message();
    EXPECT_TRUE(w->finish().failed()) << "the archive cannot be completed after that";
  }
}

TEST_F(ZipWriterTest, RejectedCallsLeaveTheArchiveIntact) {
  auto w = open("bad.zip");
  ASSERT_TRUE(w);
  ZlibEntries files(*w);
  struct Bad {
    const char* why;
    EntryHeader header;
  };
  const Bad bad[] = {
      {"folder without slash", EntryHeader("dir", kDir | 0755, 0, 1, Method::Stored)},
      {"file with slash", EntryHeader("file/", kReg | 0644, 0, 1, Method::Deflate)},
      {"deflated folder", EntryHeader("dir/", kDir | 0755, 0, 1, Method::Deflate)},
      {"no name", EntryHeader("", kReg | 0644, 0, 1, Method::Deflate)},
      {"long name", EntryHeader(std::string(70000, 'a'), kReg | 0644, 0, 1, Method::Deflate)},
      {"odd method", EntryHeader("m", kReg | 0644, 0, 1, static_cast<Method>(12))},
  };
  for (const Bad& b : bad) {
    EXPECT_TRUE(files.beginFile(b.header).failed()) << b.why;
    EXPECT_TRUE(w->beginRaw(b.header).failed()) << b.why;
  }
  EXPECT_TRUE(files.write("x", 1).failed()) << "write with no entry open";
  EXPECT_TRUE(files.endFile().failed()) << "end with no entry open";

  ASSERT_FALSE(w->beginRaw(EntryHeader("dir/", kDir | 0755, 0, 1, Method::Stored)).failed());
  EXPECT_TRUE(w->writeRaw("x", 1).failed()) << "data in a folder";
  EXPECT_TRUE(w->endRaw(0, 1).failed()) << "size for a folder";
  EXPECT_TRUE(w->finish().failed()) << "finish with an entry open";
  EXPECT_TRUE(files.write("x", 1).failed()) << "write into a raw entry";
  ASSERT_FALSE(w->endRaw(0, 0).failed());

  ASSERT_FALSE(files.beginFile(EntryHeader("dir2/", kDir | 0755, 0, 1, Method::Stored)).failed());
  EXPECT_TRUE(files.write("x", 1).failed()) << "data in a folder begun as a file";
  ASSERT_FALSE(files.endFile().failed());

  addFile(*w, "ok", kReg | 0644, 1, "fine");
  ASSERT_FALSE(w->finish().failed());
  EXPECT_TRUE(w->addFolder("after/", kDir | 0755, 1).failed()) << "entry after finish";

  ziptest::Archive a = read(path("bad.zip"));
  ASSERT_EQ(a.entries.size(), 3u);
  EXPECT_EQ(a.entries[0].central.name, "dir/");
  EXPECT_EQ(a.entries[0].compressed, 0u);
  EXPECT_EQ(a.entries[1].central.name, "dir2/");
  EXPECT_EQ(a.entries[1].compressed, 0u);
  EXPECT_EQ(a.entries[2].content, "fine");
}

TEST_F(ZipWriterTest, CreatingInAMissingFolderFails) {
  std::string p = path("missing/a.zip");
  auto w = Writer::create(p);
  ASSERT_TRUE(w.failed());
  EXPECT_NE(w.error().message().find(p), std::string::npos) << w.error().message();
  EXPECT_NE(w.error().message().find(std::strerror(ENOENT)), std::string::npos)
      << w.error().message();
}

TEST_F(ZipWriterTest, FullDiskIsReportedAndSticks) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  const std::string full = std::strerror(ENOSPC);
  {
    // Small enough to sit in the buffer until finish().
    auto w = Writer::create("/dev/full");
    ASSERT_FALSE(w.failed());
    addFile(**w, "a", kReg | 0644, 1, "hello");
    Error e = (*w)->finish();
    ASSERT_TRUE(e.failed());
    EXPECT_NE(e.message().find("/dev/full"), std::string::npos) << e.message();
    EXPECT_NE(e.message().find(full), std::string::npos) << e.message();
  }
  for (Method method : {Method::Deflate, Method::Stored}) {
    // Streamed past the buffer: the failure shows while streaming and every
    // later call repeats it.
    SCOPED_TRACE(static_cast<int>(method));
    Options o;
    o.bufferSize = 64 * 1024;
    o.streamAbove = 64 * 1024;
    auto w = Writer::create("/dev/full", o);
    ASSERT_FALSE(w.failed());
    ZlibEntries files(**w);
    const std::string data = randomBytes(1 << 20, 6);
    ASSERT_FALSE(files.beginFile(EntryHeader("a", kReg | 0644, data.size(), 1, method)).failed());
    Error e = files.write(data.data(), data.size());
    ASSERT_TRUE(e.failed());
    EXPECT_NE(e.message().find(full), std::string::npos) << e.message();
    EXPECT_EQ(files.endFile().message(), e.message());
    EXPECT_EQ((*w)->finish().message(), e.message());
  }
}

size_t openFds() {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST_F(ZipWriterTest, CreatesWithUmaskTruncatesAndLeavesUnfinishedFilesToTheOwner) {
  {
    std::ofstream old(path("a.zip"));
    old << std::string(100000, 'x');
  }
  fs::remove(path("b.zip"));
  mode_t saved = umask(002);
  auto w = Writer::create(path("b.zip"));
  umask(saved);
  ASSERT_FALSE(w.failed());
  ASSERT_FALSE((*w)->finish().failed());
  struct stat st;
  ASSERT_EQ(stat(path("b.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);

  auto t = open("a.zip");
  ASSERT_TRUE(t);
  ASSERT_FALSE(t->finish().failed());
  EXPECT_EQ(fs::file_size(path("a.zip")), 22u);

  size_t before = openFds();
  {
    auto u = open("c.zip");
    ASSERT_TRUE(u);
    ZlibEntries files(*u);
    ASSERT_FALSE(files.beginFile(EntryHeader("x", kReg | 0644, 3, 1, Method::Deflate)).failed());
    ASSERT_FALSE(files.write("abc", 3).failed());
  }
  EXPECT_EQ(openFds(), before) << "file left open";
  EXPECT_TRUE(fs::exists(path("c.zip")));
}

}  // namespace
}  // namespace tolvane::zip

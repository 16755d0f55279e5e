#include "zip/parallel_writer.h"
#include "support/page_cache.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/zlib_entries.h"
#include "zip/chunk_budget.h"
#include "zip/zip_reader.h"

namespace tolvane::zip {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDir = S_IFDIR;
constexpr uint32_t kReg = S_IFREG;
constexpr uint32_t kLnk = S_IFLNK;
constexpr size_t kChunk = 40 * 1024;  // small chunks: many of them on little data

// Bytes drawn evenly from the first `values` byte values: 256 gives data
// Deflate cannot shrink, 240 data it shrinks by about one per cent.
std::string randomBytes(size_t n, unsigned seed, unsigned values = 256) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() % values);
  return s;
}

std::string text(size_t n, unsigned seed = 0) {
  std::string s;
  while (s.size() < n) s += "entry " + std::to_string((s.size() * 7 + seed) % 1009) + " of a log\n";
  s.resize(n);
  return s;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

size_t threadCount() {
  size_t n = 0;
  for (const auto& t : fs::directory_iterator("/proc/self/task")) {
    (void)t;
    ++n;
  }
  return n;
}

// A file's content handed out in reads of uneven size, as a real file may.
ReadFn reader(const std::string& data) {
  return [&data, at = size_t{0}, turn = 0](char* buf, size_t n) mutable -> Result<size_t> {
    const size_t want = std::min({n, data.size() - at, size_t{7000} + 3001 * (turn++ % 5)});
    std::memcpy(buf, data.data() + at, want);
    at += want;
    return want;
  };
}

struct Item {
  std::string name;
  uint32_t mode;
  std::string content;  // a link's target for links
  // The size a file's header announces, when it changed while being read.
  std::optional<uint64_t> declared = std::nullopt;

  EntryHeader header() const {
    return EntryHeader(name, mode, declared.value_or(content.size()), 1700000000, Method::Deflate);
  }
};

// Files at and around chunk boundaries (and a budget of two chunks, the
// smallest), with a folder and a link among them.
std::vector<Item> mixedTree() {
  return {
      {"empty", kReg | 0644, ""},
      {"dir/", kDir | 0755, ""},
      {"dir/small.txt", kReg | 0600, text(3000)},
      {"dir/link", kLnk | 0777, "small.txt"},
      {"chunk-1", kReg | 0644, text(kChunk - 1, 1)},
      {"chunk", kReg | 0755, text(kChunk, 2)},
      {"chunk+1", kReg | 0644, text(kChunk + 1, 3)},
      {"two-chunks", kReg | 0644, randomBytes(2 * kChunk, 4)},
      {"several-chunks", kReg | 0644,
       text(3 * kChunk) + randomBytes(2 * kChunk + 5, 5) + text(kChunk)},
      {"noise", kReg | 0644, randomBytes(5 * kChunk + 123, 6)},
      {"grew while read", kReg | 0644, text(2 * kChunk, 7), 100},
      {"shrank while read", kReg | 0644, randomBytes(2 * kChunk + 1, 8), 4 * kChunk},
      {"tail/", kDir | 0700, ""},
  };
}

class ParallelWriterTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  static ParallelOptions options(unsigned threads, size_t chunks, size_t chunkSize = kChunk) {
    ParallelOptions o;
    o.threads = threads;
    o.chunks = chunks;
    o.chunkSize = chunkSize;
    // The smallest buffer, so that streamed entries reach the disk before
    // they end.
    o.writer.bufferSize = 4096;
    return o;
  }

  // Writes the items with the parallel writer; gives what the tap saw.
  std::string writeParallel(const std::string& file, const std::vector<Item>& items,
                            ParallelOptions o) {
    std::string tapped;
    o.writer.tap = [&](const unsigned char* p, size_t n) {
      tapped.append(reinterpret_cast<const char*>(p), n);
    };
    auto w = ParallelWriter::create(path(file), o);
    EXPECT_FALSE(w.failed()) << (!w.failed() ? "" : w.error().message());
    if (w.failed()) return "";
    for (const Item& it : items) {
      Error e;
      if (S_ISDIR(it.mode)) {
        e = (*w)->addFolder(it.name, it.mode, 1700000000);
      } else if (S_ISLNK(it.mode)) {
        e = (*w)->addSymlink(it.name, it.mode, 1700000000, it.content);
      } else {
        e = (*w)->addFile(it.header(), reader(it.content));
      }
      EXPECT_FALSE(e.failed()) << it.name << ": " << e.message();
    }
    EXPECT_FALSE((*w)->finish().failed());
    EXPECT_EQ((*w)->size(), fs::file_size(path(file)));
    return tapped;
  }

  // The same items through the single-threaded writer.
  void writeSerial(const std::string& file, const std::vector<Item>& items, Options o) {
    auto w = Writer::create(path(file), o);
    ASSERT_FALSE(w.failed());
    for (const Item& it : items) {
      if (S_ISDIR(it.mode)) {
        ASSERT_FALSE((*w)->addFolder(it.name, it.mode, 1700000000).failed());
      } else if (S_ISLNK(it.mode)) {
        ASSERT_FALSE((*w)->addSymlink(it.name, it.mode, 1700000000, it.content).failed());
      } else {
        ZlibEntries files(**w);
        ASSERT_FALSE(files.beginFile(it.header()).failed());
        ASSERT_FALSE(files.write(it.content.data(), it.content.size()).failed());
        ASSERT_FALSE(files.endFile().failed());
      }
    }
    ASSERT_FALSE((*w)->finish().failed());
  }

  static ziptest::Archive read(const std::string& file) {
    ziptest::Archive a;
    EXPECT_EQ(ziptest::readArchive(file, a), "") << file;
    return a;
  }

  test::TempDir dir_;
};

// Every entry inflates to its file, a file larger than the budget and only
// such a file has a descriptor, and the headers are the single-threaded
// writer's (streaming above the same size) in everything but the compressed
// size.
TEST_F(ParallelWriterTest, EntriesRoundTripWithTheSingleThreadedWritersHeaders) {
  const std::vector<Item> items = mixedTree();
  const struct {
    const char* name;
    ParallelOptions o;
  } cases[] = {
      {"a budget larger than any file", options(3, 16)},
      {"a budget of two chunks", options(2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t budget = uint64_t{c.o.chunks} * c.o.chunkSize;
    writeParallel("p.zip", items, c.o);
    Options serial;
    serial.streamAbove = budget;
    writeSerial("s.zip", items, serial);
    const ziptest::Archive p = read(path("p.zip"));
    const ziptest::Archive s = read(path("s.zip"));
    ASSERT_EQ(p.entries.size(), items.size());
    ASSERT_EQ(s.entries.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const ziptest::Entry& e = p.entries[i];
      const ziptest::Entry& want = s.entries[i];
      SCOPED_TRACE(items[i].name);
      EXPECT_EQ(e.central.name, items[i].name);
      EXPECT_TRUE(e.content == items[i].content) << "content differs";
      EXPECT_EQ(e.descriptor, items[i].content.size() > budget);
      EXPECT_EQ(e.descriptor, want.descriptor);
      EXPECT_EQ(e.descriptor64, want.descriptor64);
      EXPECT_EQ(e.external, want.external);
      EXPECT_EQ(e.madeBy, want.madeBy);
      EXPECT_EQ(e.uncompressed, want.uncompressed);
      for (auto [got, exp] :
           {std::pair{&e.local, &want.local}, std::pair{&e.central, &want.central}}) {
        EXPECT_EQ(got->versionNeeded, exp->versionNeeded);
        EXPECT_EQ(got->flags, exp->flags);
        EXPECT_EQ(got->method, exp->method);
        EXPECT_EQ(got->time, exp->time);
        EXPECT_EQ(got->date, exp->date);
        EXPECT_EQ(got->crc, exp->crc);
        ASSERT_EQ(got->extras.size(), exp->extras.size());
        for (size_t x = 0; x < got->extras.size(); ++x) {
          EXPECT_EQ(got->extras[x].id, exp->extras[x].id);
          EXPECT_EQ(got->extras[x].data, exp->extras[x].data);
        }
      }
      // Stored data has no chunks to join, so it must match byte for byte.
      if (e.central.method == 0) {
        EXPECT_TRUE(e.stored == want.stored);
      }
    }
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
      EXPECT_EQ(std::system(("unzip -tqq '" + path("p.zip") + "' >/dev/null 2>&1").c_str()), 0);
    }
  }
}

// However many threads compress, the archive is the same for a given budget,
// whether its files are streamed (a budget of two chunks) or not, and the tap
// sees exactly its bytes.
TEST_F(ParallelWriterTest, ArchiveDoesNotDependOnThreadsAndTheTapSeesItsBytes) {
  const std::vector<Item> items = mixedTree();
  const struct {
    const char* name;
    ParallelOptions o;
  } cases[] = {
      {"one thread, two chunks", options(1, 2)},
      {"four threads, two chunks", options(4, 2)},
      {"one thread, a large budget", options(1, 64)},
      {"four threads, a large budget", options(4, 64)},
  };
  std::string first[2];
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string tapped = writeParallel(c.name, items, c.o);
    const std::string bytes = slurp(path(c.name));
    EXPECT_TRUE(tapped == bytes) << "tapped " << tapped.size() << " of " << bytes.size();
    std::string& same = first[i / 2];
    if (same.empty()) same = bytes;
    EXPECT_TRUE(bytes == same) << "archive differs";
  }
}

// The archive is written once and never read back, not even the part of a
// streamed file that went to disk before the file ended: the process reads
// (almost) nothing while writing it.
TEST_F(ParallelWriterTest, TheArchiveIsNeverReadWhileWritten) {
  const auto bytesRead = []() -> std::optional<uint64_t> {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value;
    while (io >> key >> value) {
      if (key == "rchar:") return value;
    }
    return std::nullopt;
  };
  const std::string data = randomBytes(4 << 20, 13);
  const auto before = bytesRead();
  if (!before) GTEST_SKIP() << "no /proc/self/io";
  writeParallel("n.zip", {{"small", kReg | 0644, text(1000)}, {"streamed", kReg | 0644, data}},
                options(2, 2));
  const auto after = bytesRead();
  ASSERT_TRUE(after);
  EXPECT_LT(*after - *before, uint64_t{1} << 20);
  const ziptest::Archive a = read(path("n.zip"));
  ASSERT_EQ(a.entries.size(), 2u);
  EXPECT_TRUE(a.entries[1].descriptor);
  EXPECT_TRUE(a.entries[1].content == data);
}

TEST_F(ParallelWriterTest, EffortFollowsWhatTheDataGains) {
  const std::string repeated = text(8000) + [] {
    const std::string block = randomBytes(16 * 1024, 7);
    std::string s;
    while (s.size() < 8 * kChunk) s += block;
    return s;
  }();
  const std::string barely = randomBytes(3 * kChunk, 8, 240);
  const std::string noiseThenText = randomBytes(300 * 1024, 9) + text(700 * 1024);
  const struct {
    const char* name;
    std::string data;
    size_t chunkSize;
    size_t maxCompressed;
    // Whether a run of the data shows up as is in the entry: stored.
    std::optional<bool> verbatim;
  } cases[] = {
      // Back-references reach as far as Deflate allows within a chunk.
      {"a block repeated within a chunk", repeated, 1 << 20, 2 * 16 * 1024, std::nullopt},
      // Deflate would save about 1 %; the chunks go out stored instead.
      {"data that barely shrinks", barely, kChunk, barely.size() + barely.size() / 100, true},
      // Inside one chunk: once the noise ends, the text is deflated again
      // (at most one stored stretch runs past the noise).
      {"noise, then text", noiseThenText, 1 << 20, 600 * 1024, true},
      {"text", repeated.substr(0, 8000) + text(200000, 12), kChunk, 50000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeParallel("e.zip", {{"f", kReg | 0644, c.data}}, options(2, 0, c.chunkSize));
    const ziptest::Archive a = read(path("e.zip"));
    ASSERT_EQ(a.entries.size(), 1u);
    const ziptest::Entry& e = a.entries[0];
    EXPECT_EQ(e.central.method, 8);
    EXPECT_TRUE(e.content == c.data);
    EXPECT_LE(e.compressed, c.maxCompressed);
    // A run from well past the probe at the chunk's start.
    if (c.verbatim) {
      EXPECT_EQ(e.stored.find(c.data.substr(20000, 2000)) != std::string::npos, *c.verbatim);
    }
  }
}

// A read that fails part-way, and a disk that fills up: the call that meets
// the failure returns it, every compressing thread is gone when it returns,
// and every later call repeats it.
TEST_F(ParallelWriterTest, FailureStopsTheArchiveAndJoinsEveryThread) {
  const std::string data = randomBytes(8 * kChunk, 10);
  const bool haveFull = access("/dev/full", W_OK) == 0;
  const struct {
    const char* name;
    std::string path;
    ReadFn read;
    std::string error;
  } cases[] = {
      {"read error", path("r.zip"),
       [&, at = size_t{0}](char* buf, size_t n) mutable -> Result<size_t> {
         if (at >= 3 * kChunk) return Error::make("read f: input/output error");
         n = std::min(n, data.size() - at);
         std::memcpy(buf, data.data() + at, n);
         at += n;
         return n;
       },
       "read f: input/output error"},
      {"full disk", "/dev/full", reader(data), std::strerror(ENOSPC)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path == "/dev/full" && !haveFull) continue;
    const size_t before = threadCount();
    auto w = ParallelWriter::create(c.path, options(3, 4));
    ASSERT_FALSE(w.failed());
    EXPECT_EQ(threadCount(), before + 3);
    Error e = (*w)->addFolder("d/", kDir | 0755, 1);
    if (!e.failed())
      e = (*w)->addFile(EntryHeader("f", kReg | 0644, data.size(), 1, Method::Deflate), c.read);
    if (!e.failed()) e = (*w)->finish();
    ASSERT_TRUE(e.failed());
    EXPECT_NE(e.message().find(c.error), std::string::npos) << e.message();
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ((*w)->addFolder("later/", kDir | 0755, 1).message(), e.message());
    EXPECT_EQ((*w)->finish().message(), e.message());
  }
}

// The threads come from the CPUs the writer may use: one each on a small
// machine, and on a large one no more than the packing memory allows.
TEST_F(ParallelWriterTest, ThreadsFollowTheCpusItMayUse) {
  // A joined thread may linger in /proc for a moment after join returns.
  const auto settled = [](size_t want) {
    for (int i = 0; i < 1000 && threadCount() != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return threadCount();
  };
  const size_t before = threadCount();
  for (unsigned cpus : {1u, 3u, 64u}) {
    SCOPED_TRACE(cpus);
    ASSERT_EQ(settled(before), before);
    ParallelOptions o;
    o.cpus = cpus;
    auto w = ParallelWriter::create(path("cpus.zip"), o);
    ASSERT_FALSE(w.failed());
    const size_t started = threadCount() - before;
    EXPECT_EQ(started, planBudget(cpus, o.chunkSize).threads);
    EXPECT_LE(started, cpus);
    const std::string data = text(3 * o.chunkSize, 12);
    ASSERT_FALSE(
        (*w)->addFile(EntryHeader("f", kReg | 0644, data.size(), 1, Method::Deflate), reader(data))
            .failed());
    ASSERT_FALSE((*w)->finish().failed());
    const ziptest::Archive a = read(path("cpus.zip"));
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_TRUE(a.entries[0].content == data);
  }
  EXPECT_EQ(planBudget(3, 1 << 20).threads, 3u);
}

// An exception on a compressing thread, whether it was compressing a piece
// of a large file or reading a batch of small ones, is the writer's error
// like any other failure: nothing terminates, nothing waits forever, every
// thread is joined, and the writer leaves no spool file behind.
TEST_F(ParallelWriterTest, AnExceptionOnACompressingThreadIsTheWritersError) {
  const std::string data = randomBytes(6 * kChunk, 11);
  for (int i = 0; i < 40; ++i) dir_.write("small/" + std::to_string(i), text(2000, i));
  const struct {
    const char* name;
    bool smallFiles;
    std::function<void()> fault;
    const char* message;
  } cases[] = {
      {"a large file's chunk", false, [] { throw std::runtime_error("injected fault"); },
       "archive: a compressing thread failed: injected fault"},
      {"a batch of small files", true, [] { throw std::runtime_error("injected fault"); },
       "archive: a compressing thread failed: injected fault"},
      {"anything else thrown", false, [] { throw 7; },
       "archive: a compressing thread failed: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    const size_t before = threadCount();
    std::atomic<int> jobs{0};
    ParallelOptions o = options(2, 4);
    o.writer.directoryInMemory = 0;  // the central directory goes to a spool file at once
    o.beforeCompress = [&] {
      if (++jobs == 2) c.fault();
    };
    auto w = ParallelWriter::create(path("out/x.zip"), o);
    ASSERT_FALSE(w.failed()) << w.error().message();
    Error e = (*w)->addFolder("d/", kDir | 0755, 1);
    for (int i = 0; i < 40 && !e.failed(); ++i) {
      const std::string name = "small/" + std::to_string(i);
      e = c.smallFiles
              ? (*w)->addFile(EntryHeader(name, kReg | 0644, 2000, 1, Method::Deflate), path(name))
              : (*w)->addFile(EntryHeader(name, kReg | 0644, data.size(), 1, Method::Deflate),
                              reader(data));
    }
    if (!e.failed()) e = (*w)->finish();
    ASSERT_TRUE(e.failed());
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ((*w)->finish().message(), e.message());
    w->reset();
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(path("out"))) left.push_back(f.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"x.zip"});
  }
}

// Files added by path, small ones read by the compressing threads in
// batches, make the archive that adding their data makes, byte for byte.
TEST_F(ParallelWriterTest, FilesAddedByPathMakeTheSameArchive) {
  std::vector<Item> items = mixedTree();
  // The grown and shrunk files announce sizes they do not have: see below.
  std::erase_if(items, [](const Item& it) { return it.declared.has_value(); });
  // Small files that fill batches by size, a few too large for a batch, then
  // more tiny ones in a row than a batch takes.
  for (int i = 0; i < 1000; ++i) {
    const size_t n = i >= 700 ? i % 10 : i % 50 == 0 ? kChunk + i : (i * 37) % (kChunk / 16 + 1);
    items.push_back(
        {"many/" + std::to_string(i), kReg | 0644, i % 4 == 3 ? randomBytes(n, i) : text(n, i)});
  }
  for (const Item& it : items) {
    if (S_ISREG(it.mode)) dir_.write("src/" + it.name, it.content);
  }
  // Then again with files that are not in memory, one in three: a small one
  // is read after the others of its group, once the disk has them all.
  for (const bool fromDisk : {false, true}) {
    if (fromDisk) {
      size_t dropped = 0;
      for (size_t i = 0; i < items.size(); i += 3) {
        if (S_ISREG(items[i].mode))
          dropped += test::dropFromPageCache(path("src/" + items[i].name));
      }
      if (dropped == 0) break;  // a file system held in memory
    }
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(threads) + (fromDisk ? " threads, from disk" : " threads"));
      writeParallel("data.zip", items, options(threads, 6));
      auto w = ParallelWriter::create(path("path.zip"), options(threads, 6));
      ASSERT_FALSE(w.failed());
      for (const Item& it : items) {
        if (S_ISDIR(it.mode)) {
          ASSERT_FALSE((*w)->addFolder(it.name, it.mode, 1700000000).failed());
        } else if (S_ISLNK(it.mode)) {
          ASSERT_FALSE((*w)->addSymlink(it.name, it.mode, 1700000000, it.content).failed());
        } else {
          ASSERT_FALSE((*w)->addFile(it.header(), path("src/" + it.name)).failed());
        }
      }
      ASSERT_FALSE((*w)->finish().failed());
      EXPECT_TRUE(slurp(path("path.zip")) == slurp(path("data.zip"))) << "archives differ";
      EXPECT_EQ(read(path("path.zip")).entries.size(), items.size());
    }
  }
  // libarchive's reader, when the machine has it, unpacks the same files.
  if (std::system("command -v bsdtar >/dev/null 2>&1") != 0) return;
  fs::create_directories(path("out"));
  ASSERT_EQ(std::system(("bsdtar -xf '" + path("path.zip") + "' -C '" + path("out") + "'").c_str()),
            0);
  for (const Item& it : items) {
    if (!S_ISREG(it.mode)) continue;
    EXPECT_TRUE(slurp(path("out/" + it.name)) == it.content) << it.name;
  }
}

// A file added by path that holds more or less than the walk listed was
// being changed: whether small (read by a compressing thread) or large (read
// here, perhaps streamed), it fails the archive with a message naming it,
// and it is the error met, whatever was added after it. A file that cannot
// be opened fails the archive with its own error the same way.
TEST_F(ParallelWriterTest, FilesThatChangedOrFailAreTheErrorInTheirPlace) {
  dir_.write("fine", text(900, 2));
  const struct {
    const char* name;
    size_t listed;
    size_t holds;
    const char* change;
    // Not in memory: a small file is then read after the files behind it.
    bool fromDisk = false;
  } changed[] = {
      {"small file grown", 100, 3 * kChunk + 17, "longer"},
      {"small file shrunk", 2000, 4, "shorter"},
      {"small file grown by a byte, from disk", 100, 101, "longer", true},
      {"small file shrunk, from disk", 2000, 1999, "shorter", true},
      {"large file grown by a byte", 3 * kChunk, 3 * kChunk + 1, "longer"},
      {"large file cut at a chunk's end", 5 * kChunk, 2 * kChunk, "shorter"},
      {"large file cut short, streamed", 40 * kChunk, 5 * kChunk + 3, "shorter"},
      {"large file grown past the budget", 5 * kChunk, 9 * kChunk, "longer"},
  };
  for (const auto& c : changed) {
    SCOPED_TRACE(c.name);
    dir_.write("changed", randomBytes(c.holds, 3));
    if (c.fromDisk && !test::dropFromPageCache(path("changed"))) continue;
    auto w = ParallelWriter::create(path("c.zip"), options(2, 4));
    ASSERT_FALSE(w.failed());
    Error e = (*w)->addFile(EntryHeader("changed", kReg | 0644, c.listed, 1, Method::Deflate),
                            path("changed"));
    if (!e.failed())
      e = (*w)->addFile(EntryHeader("fine", kReg | 0644, 900, 1, Method::Deflate), path("fine"));
    // A file that cannot be opened fails at once, but after the changed one.
    if (!e.failed()) {
      e = (*w)->addFile(EntryHeader("gone", kReg | 0644, 10 * kChunk, 1, Method::Deflate),
                        path("gone"));
    }
    if (!e.failed()) e = (*w)->finish();
    ASSERT_TRUE(e.failed());
    EXPECT_EQ(e.message(), path("changed") + " changed while it was packed: it was " +
                               std::to_string(c.listed) + " bytes when listed and is now " +
                               c.change);
    EXPECT_EQ((*w)->finish().message(), e.message());
  }
  // Added by its data, a file's size is what it was expected to be, nothing more.
  for (const Item& it : mixedTree()) {
    if (!it.declared) continue;
    SCOPED_TRACE(it.name);
    auto w = ParallelWriter::create(path("d.zip"), options(2, 4));
    ASSERT_FALSE(w.failed());
    ASSERT_FALSE((*w)->addFile(it.header(), reader(it.content)).failed());
    ASSERT_FALSE((*w)->finish().failed());
    EXPECT_TRUE(read(path("d.zip")).entries.at(0).content == it.content);
  }

  const struct {
    const char* name;
    // After the missing file: a small file, or a large one the calling
    // thread opens, which is missing too.
    std::string after;
    uint64_t afterSize;
  } cases[] = {
      {"then a small file", path("fine"), 900},
      {"then a large missing file", path("also-missing"), 10 * kChunk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = ParallelWriter::create(path("f.zip"), options(2, 4));
    ASSERT_FALSE(f.failed());
    Error e =
        (*f)->addFile(EntryHeader("fine", kReg | 0644, 900, 1, Method::Deflate), path("fine"));
    if (!e.failed()) {
      e = (*f)->addFile(EntryHeader("missing", kReg | 0644, 10, 1, Method::Deflate),
                        path("missing"));
    }
    if (!e.failed()) {
      e = (*f)->addFile(EntryHeader("after", kReg | 0644, c.afterSize, 1, Method::Deflate),
                        c.after);
    }
    if (!e.failed()) e = (*f)->writePending();
    ASSERT_TRUE(e.failed());
    EXPECT_NE(e.message().find(path("missing")), std::string::npos) << e.message();
    EXPECT_EQ((*f)->finish().message(), e.message());
  }
}

// The single-threaded writer's tap sees bytes as they go to the file: a
// streamed file's as it is written (it is not held in memory), a held file's
// only once it ends, a raw entry's with known sums at once. Data that
// contradicts the sums it announced spoils the archive.
TEST_F(ParallelWriterTest, WriterTapSeesBytesAsWrittenAndKnownSumsAreChecked) {
  const std::string data = text(300000) + randomBytes(200000, 11);
  const std::string held = randomBytes(50000, 12);
  std::string tapped;
  Options o;
  o.bufferSize = 4096;
  o.streamAbove = 100000;
  o.tap = [&](const unsigned char* p, size_t n) {
    tapped.append(reinterpret_cast<const char*>(p), n);
  };
  auto w = Writer::create(path("t.zip"), o);
  ASSERT_FALSE(w.failed());
  ZlibEntries files(**w);
  ASSERT_FALSE(
      files.beginFile(EntryHeader("streamed", kReg | 0644, data.size(), 1, Method::Deflate))
          .failed());
  ASSERT_FALSE(files.write(data.data(), data.size()).failed());
  EXPECT_GE(tapped.size() + 4096, (*w)->size()) << "streamed data held back";
  ASSERT_FALSE(files.endFile().failed());

  const uint64_t heldAt = (*w)->size();
  ASSERT_FALSE(
      files.beginFile(EntryHeader("held", kReg | 0644, held.size(), 1, Method::Stored)).failed());
  ASSERT_FALSE(files.write(held.data(), held.size()).failed());
  EXPECT_LE(tapped.size(), heldAt) << "a held file reached the disk before its header was final";
  ASSERT_FALSE(files.endFile().failed());

  const uint32_t crc = static_cast<uint32_t>(
      crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
  ASSERT_FALSE((*w)->beginRaw(EntryHeader("known", kReg | 0644, data.size(), 1, Method::Stored),
                              Sums{crc, data.size(), data.size()})
                   .failed());
  const size_t beforeData = tapped.size();
  ASSERT_FALSE((*w)->writeRaw(data.data(), data.size()).failed());
  EXPECT_GE(tapped.size(), beforeData + data.size() - 4096) << "known data held back";
  ASSERT_FALSE((*w)->endRaw(crc, data.size()).failed());
  ASSERT_FALSE((*w)->finish().failed());
  EXPECT_TRUE(tapped == slurp(path("t.zip")));
  const ziptest::Archive a = read(path("t.zip"));
  ASSERT_EQ(a.entries.size(), 3u);
  EXPECT_TRUE(a.entries[0].content == data);
  EXPECT_TRUE(a.entries[1].content == held);
  EXPECT_TRUE(a.entries[2].content == data);
  EXPECT_TRUE(a.entries[0].descriptor);
  EXPECT_FALSE(a.entries[1].descriptor);
  EXPECT_FALSE(a.entries[2].descriptor);

  auto bad = Writer::create(path("bad.zip"));
  ASSERT_FALSE(bad.failed());
  ASSERT_FALSE(
      (*bad)
          ->beginRaw(EntryHeader("liar", kReg | 0644, 4, 1, Method::Stored), Sums{crc, 4, 4})
          .failed());
  ASSERT_FALSE((*bad)->writeRaw("abc", 3).failed());
  EXPECT_TRUE((*bad)->endRaw(crc, 4).failed());
  EXPECT_TRUE((*bad)->finish().failed());
}

}  // namespace
}  // namespace tolvane::zip

namespace tolvane::zip {
namespace {

// Where the file system keeps no executable bits, a file is told a program
// by its first bytes, whether a compressing thread reads it (small) or the
// calling thread does (large, perhaps streamed); nothing else changes.
TEST_F(ParallelWriterTest, ProgramsAreToldByTheirContentWhenAsked) {
  const struct {
    const char* name;
    std::string content;
    bool program;
  } files[] = {
      {"elf",
       std::string("\x7F"
                   "ELF\x02\x01",
                   6) +
           text(100),
       true},
      {"macho-64", std::string("\xCF\xFA\xED\xFE", 4) + randomBytes(3 * kChunk, 1), true},
      {"macho-fat", std::string("\xCA\xFE\xBA\xBE", 4) + randomBytes(9 * kChunk, 2), true},
      {"macho-be", std::string("\xFE\xED\xFA\xCE", 4), true},
      {"script", "#!/bin/sh\necho hi\n", true},
      {"text", text(5 * kChunk), false},
      {"elf-lookalike",
       "\x7F"
       "EL",
       false},
      {"hash", "#", false},
      {"empty", "", false},
  };
  for (const auto& f : files) dir_.write("src/" + std::string(f.name), f.content);
  for (bool byContent : {false, true}) {
    SCOPED_TRACE(byContent);
    ParallelOptions o = options(2, 4);
    o.execByContent = byContent;
    auto w = ParallelWriter::create(path("x.zip"), o);
    ASSERT_FALSE(w.failed());
    for (const auto& f : files) {
      ASSERT_FALSE(
          (*w)->addFile(EntryHeader(f.name, kReg | 0644, f.content.size(), 1, Method::Deflate),
                        path("src/" + std::string(f.name)))
              .failed());
    }
    ASSERT_FALSE((*w)->finish().failed());
    const ziptest::Archive a = read(path("x.zip"));
    ASSERT_EQ(a.entries.size(), std::size(files));
    for (size_t i = 0; i < std::size(files); ++i) {
      const uint32_t want = byContent && files[i].program ? 0755 : 0644;
      EXPECT_EQ((a.entries[i].external >> 16) & 07777, want) << files[i].name;
      EXPECT_TRUE(a.entries[i].content == files[i].content) << files[i].name;
    }
  }
}

}  // namespace
}  // namespace tolvane::zip

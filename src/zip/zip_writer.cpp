#include "zip/zip_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "base/utf8.h"
#include "zip/crc32.h"

namespace tolvane::zip {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kTimeExtra = 0x5455;
// Unix host in the high byte; we write features up to 4.5 (ZIP64).
constexpr uint16_t kMadeBy = (3 << 8) | 45;
constexpr uint16_t kDescriptorFlag = 1 << 3;
constexpr uint16_t kUtf8Flag = 1 << 11;
constexpr uint32_t kDosDirectory = 0x10;

// Little-endian field writer.
struct Bytes {
  std::vector<unsigned char> v;
  void u16(uint64_t x) { put(x, 2); }
  void u32(uint64_t x) { put(x, 4); }
  void u64(uint64_t x) { put(x, 8); }
  void put(uint64_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
  }
  void str(const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }
};

bool isFolder(uint32_t mode) { return (mode & 0170000) == 0040000; }

bool hasHighByte(const std::string& s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// DOS date and time fields, taken in UTC so that an archive does not depend on
// the time zone of the machine that made it. DOS years run 1980..2107.
void dosDateTime(int64_t mtime, uint16_t& time, uint16_t& date) {
  using namespace std::chrono;
  // DOS time counts in two-second steps; an odd second goes up to the next
  // even one, as Info-ZIP does, so both tools give a file the same stamp
  // (the extended timestamp keeps the exact second).
  if (mtime % 2 != 0 && mtime < std::numeric_limits<int64_t>::max()) ++mtime;
  // Outside these bounds the calendar arithmetic is not needed, and stays
  // clear of overflow.
  constexpr int64_t kFirst = 315532800;   // 1980-01-01 00:00:00
  constexpr int64_t kAfter = 4354819200;  // 2108-01-01 00:00:00
  if (mtime < kFirst) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (mtime >= kAfter) {
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | (58 / 2));
    date = static_cast<uint16_t>(((2107 - 1980) << 9) | (12 << 5) | 31);
    return;
  }
  const sys_seconds t{seconds{mtime}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{t - day};
  time = static_cast<uint16_t>((hms.hours().count() << 11) | (hms.minutes().count() << 5) |
                               (hms.seconds().count() / 2));
  date = static_cast<uint16_t>(((static_cast<int>(ymd.year()) - 1980) << 9) |
                               (static_cast<unsigned>(ymd.month()) << 5) |
                               static_cast<unsigned>(ymd.day()));
}

// The extended timestamp holds an unsigned 32-bit time, good until 2106.
uint32_t unixTime32(int64_t mtime) {
  return static_cast<uint32_t>(std::clamp<int64_t>(mtime, 0, 0xFFFFFFFF));
}

// The most Deflate data a well-behaved compressor makes from size bytes: zlib
// and libdeflate add well under 0.1% plus a few bytes, and the seams between
// chunks a few bytes each.
uint64_t compressedBound(uint64_t size, Method method) {
  if (method == Method::Stored) return size;
  return size + (size >> 10) + 64;
}

}  // namespace

EntryHeader::EntryHeader(std::string name, uint32_t mode, uint64_t size, int64_t mtime,
                         Method method)
    : name(std::move(name)), mode(mode), size(size), mtime(mtime), method(method) {}

Result<std::unique_ptr<Writer>> Writer::create(std::string path, Options options) {
  auto file = platform::OutputFile::create(path);
  if (file.failed()) return Error::make("creating archive " + path + ": " + file.error().message());
  return std::unique_ptr<Writer>(new Writer(std::move(path), std::move(*file), options));
}

Writer::Writer(std::string path, platform::OutputFile file, Options options)
    : path_(std::move(path)),
      file_(std::move(file)),
      options_(options),
      buf_(std::max<size_t>(options.bufferSize, 4096)),
      directory_(path_ + kSpoolSuffix, options.directoryInMemory) {}

Writer::~Writer() = default;

Error Writer::fail(const char* what, const Error& reason) {
  failed_ = Error::make(std::string(what) + " archive " + path_ + ": " + reason.message());
  return failed_;
}

Error Writer::check(State want) const {
  if (failed_.failed()) return failed_;
  if (state_ == want) return {};
  if (state_ == State::Finished) return Error::make("archive " + path_ + " is already finished");
  if (want == State::Idle) {
    return Error::make("archive " + path_ + ": entry " + open_.name + " is still open");
  }
  if (state_ == State::Idle) return Error::make("archive " + path_ + ": no entry is open");
  return Error::make("archive " + path_ + ": entry " + open_.name +
                     " was begun with the other kind of call");
}

// An open file whose local header waits in the buffer for its sums: nothing
// from that header on may go to the file yet.
bool Writer::holding() const { return state_ == State::File && open_.local == Record::Local::Held; }

// Writes bytes to the file and hands them to the tap, the one place where
// either happens.
Error Writer::writeOut(const unsigned char* data, size_t size) {
  if (Error e = file_->write(data, size); e.failed()) return fail("writing", e);
  if (options_.tap) options_.tap(data, size);
  return {};
}

// Writes out the buffer, except a held entry, which moves to its front.
Error Writer::flush() {
  const size_t keep = holding() ? static_cast<size_t>(pos_ - open_.offset) : 0;
  const size_t n = used_ - keep;
  if (n == 0) return {};
  if (Error e = writeOut(buf_.data(), n); e.failed()) return e;
  std::memmove(buf_.data(), buf_.data() + n, keep);
  used_ = keep;
  return {};
}

Error Writer::append(const void* data, size_t size) {
  if (failed_.failed()) return failed_;
  auto* p = static_cast<const unsigned char*>(data);
  if (used_ + size > buf_.size()) {
    if (Error e = flush(); e.failed()) return e;
    if (used_ + size > buf_.size()) {
      if (!holding()) {
        // used_ is 0: the data goes straight to the file.
        if (Error e = writeOut(p, size); e.failed()) return e;
        pos_ += size;
        return {};
      }
      // Bounded by what a held entry may grow to.
      buf_.resize(std::max(used_ + size, 2 * buf_.size()));
    }
  }
  std::memcpy(buf_.data() + used_, p, size);
  used_ += size;
  pos_ += size;
  return {};
}

// Puts r's local header in place of the held one, which is all in the buffer.
// Both forms have the same length.
void Writer::rewriteHeld(const Record& r) {
  const std::vector<unsigned char> h = localHeader(r);
  std::memcpy(buf_.data() + (r.offset - (pos_ - used_)), h.data(), h.size());
}

uint16_t Writer::versionNeeded(const Record& r) const {
  if (r.zip64Sizes || r.offset > options_.max32) return 45;
  if (r.method == Method::Deflate || isFolder(r.mode)) return 20;
  return 10;
}

uint16_t Writer::flags(const Record& r) {
  // A name that is not valid UTF-8 (Linux takes any bytes) goes without the
  // flag, as Info-ZIP writes it: readers that trust the flag refuse the
  // whole archive over one such name, and take it as raw bytes without.
  const bool utf8 = hasHighByte(r.name) && utf8::isValid(r.name);
  return (utf8 ? kUtf8Flag : 0) | (r.local == Record::Local::Descriptor ? kDescriptorFlag : 0);
}

std::vector<unsigned char> Writer::localHeader(const Record& r) const {
  uint16_t time, date;
  dosDateTime(r.mtime, time, date);
  // A streamed entry's sums are unknown here; they follow its data.
  const bool later = r.local == Record::Local::Descriptor;
  Bytes extra;
  if (r.zip64Sizes) {
    // A local ZIP64 extra always holds both sizes.
    extra.u16(kZip64Extra);
    extra.u16(16);
    extra.u64(later ? 0 : r.uncompressed);
    extra.u64(later ? 0 : r.compressed);
  }
  extra.u16(kTimeExtra);
  extra.u16(5);
  extra.put(1, 1);  // flags: modification time present
  extra.u32(unixTime32(r.mtime));

  Bytes b;
  b.u32(kLocalSig);
  b.u16(versionNeeded(r));
  b.u16(flags(r));
  b.u16(static_cast<uint16_t>(r.method));
  b.u16(time);
  b.u16(date);
  b.u32(later ? 0 : r.crc);
  b.u32(r.zip64Sizes ? 0xFFFFFFFF : later ? 0 : r.compressed);
  b.u32(r.zip64Sizes ? 0xFFFFFFFF : later ? 0 : r.uncompressed);
  b.u16(r.name.size());
  b.u16(extra.v.size());
  b.str(r.name);
  b.v.insert(b.v.end(), extra.v.begin(), extra.v.end());
  return std::move(b.v);
}

// Sizes are 8 bytes each when the local header has a ZIP64 extra.
std::vector<unsigned char> Writer::descriptor(const Record& r) const {
  Bytes b;
  b.u32(kDescriptorSig);
  b.u32(r.crc);
  b.put(r.compressed, r.zip64Sizes ? 8 : 4);
  b.put(r.uncompressed, r.zip64Sizes ? 8 : 4);
  return std::move(b.v);
}

std::vector<unsigned char> Writer::centralHeader(const Record& r) const {
  uint16_t time, date;
  dosDateTime(r.mtime, time, date);
  // Sizes go to ZIP64 exactly when the local header put them there, so both
  // headers agree; the offset only when it does not fit.
  bool bigOffset = r.offset > options_.max32;
  Bytes extra;
  if (r.zip64Sizes || bigOffset) {
    extra.u16(kZip64Extra);
    extra.u16((r.zip64Sizes ? 16 : 0) + (bigOffset ? 8 : 0));
    if (r.zip64Sizes) {
      extra.u64(r.uncompressed);
      extra.u64(r.compressed);
    }
    if (bigOffset) extra.u64(r.offset);
  }
  extra.u16(kTimeExtra);
  extra.u16(5);
  extra.put(1, 1);
  extra.u32(unixTime32(r.mtime));

  Bytes b;
  b.u32(kCentralSig);
  b.u16(kMadeBy);
  b.u16(versionNeeded(r));
  b.u16(flags(r));
  b.u16(static_cast<uint16_t>(r.method));
  b.u16(time);
  b.u16(date);
  b.u32(r.crc);
  b.u32(r.zip64Sizes ? 0xFFFFFFFF : r.compressed);
  b.u32(r.zip64Sizes ? 0xFFFFFFFF : r.uncompressed);
  b.u16(r.name.size());
  b.u16(extra.v.size());
  b.u16(0);  // comment
  b.u16(0);  // disk
  b.u16(0);  // internal attributes
  b.u32((uint32_t{r.mode} << 16) | (isFolder(r.mode) ? kDosDirectory : 0));
  b.u32(bigOffset ? 0xFFFFFFFF : r.offset);
  b.str(r.name);
  b.v.insert(b.v.end(), extra.v.begin(), extra.v.end());
  return std::move(b.v);
}

Error Writer::accepts(const EntryHeader& h) const {
  if (h.name.empty()) return Error::make("archive " + path_ + ": entry without a name");
  if (h.name.size() > 0xFFFF) {
    return Error::make("archive " + path_ + ": entry name too long: " + h.name.substr(0, 64));
  }
  if (h.method != Method::Stored && h.method != Method::Deflate) {
    return Error::make("archive " + path_ + ": unknown method for " + h.name);
  }
  // Readers take a trailing '/' to mean a folder, whatever the mode says.
  if (isFolder(h.mode) != (h.name.back() == '/')) {
    return Error::make("archive " + path_ + ": " + h.name +
                       (isFolder(h.mode) ? ": folder names must end with '/'"
                                         : ": only folder names may end with '/'"));
  }
  if (isFolder(h.mode) && h.method != Method::Stored) {
    return Error::make("archive " + path_ + ": folder " + h.name + " must be stored");
  }
  return {};
}

Error Writer::begin(const EntryHeader& h, const Sums* sums, bool hold) {
  if (Error e = accepts(h); e.failed()) return e;
  Record r;
  r.name = h.name;
  r.mode = h.mode;
  r.mtime = h.mtime;
  r.method = h.method;
  r.offset = pos_;
  r.zip64Sizes = compressedBound(h.size, h.method) > options_.max32 || h.size > options_.max32;
  // A folder's sums are known: it has no data.
  const Sums none{};
  if (!sums && isFolder(h.mode)) sums = &none;
  if (sums) {
    r.crc = sums->crc;
    r.compressed = sums->compressed;
    r.uncompressed = sums->uncompressed;
    if (!r.zip64Sizes && (r.compressed > options_.max32 || r.uncompressed > options_.max32)) {
      return Error::make("archive " + path_ + ": entry " + r.name +
                         " needs 64-bit sizes but was declared small");
    }
  } else {
    r.local = hold ? Record::Local::Held : Record::Local::Descriptor;
  }
  std::vector<unsigned char> local = localHeader(r);
  // The entry is open before its header is appended, so that a held header
  // stays in the buffer.
  open_ = std::move(r);
  state_ = hold ? State::File : State::Raw;
  if (Error e = append(local.data(), local.size()); e.failed()) {
    state_ = State::Idle;
    return e;
  }
  dataStart_ = pos_;
  return {};
}

Error Writer::end(uint32_t crc, uint64_t uncompressedSize) {
  Record& r = open_;
  if (isFolder(r.mode) && (uncompressedSize != 0 || crc != 0)) {
    return Error::make("archive " + path_ + ": folder " + r.name + " cannot have data");
  }
  if (r.local == Record::Local::Final) {
    // The header is out already; data that disagrees with it spoils the archive.
    if (r.crc != crc || r.uncompressed != uncompressedSize || r.compressed != pos_ - dataStart_) {
      failed_ = Error::make("archive " + path_ + ": entry " + r.name +
                            " does not match the sums its header announced");
      return failed_;
    }
    return closeEntry();
  }
  r.crc = crc;
  r.compressed = pos_ - dataStart_;
  r.uncompressed = uncompressedSize;
  if (!r.zip64Sizes && (r.compressed > options_.max32 || r.uncompressed > options_.max32)) {
    failed_ = Error::make("archive " + path_ + ": entry " + r.name +
                          " outgrew its declared size and needs 64-bit sizes its local header "
                          "has no room for");
    return failed_;
  }
  if (r.local == Record::Local::Held) {
    r.local = Record::Local::Final;
    rewriteHeld(r);
    return closeEntry();
  }
  std::vector<unsigned char> d = descriptor(r);
  if (Error e = append(d.data(), d.size()); e.failed()) return e;
  return closeEntry();
}

// The open entry is complete: its central record is known.
Error Writer::closeEntry() {
  state_ = State::Idle;
  const std::vector<unsigned char> h = centralHeader(open_);
  if (Error e = directory_.add(h.data(), h.size()); e.failed()) return fail("writing", e);
  return {};
}

Error Writer::addFolder(std::string name, uint32_t mode, int64_t mtime) {
  const Sums none{0, 0, 0};
  if (Error e = beginRaw(EntryHeader(std::move(name), mode, 0, mtime, Method::Stored), none);
      e.failed()) {
    return e;
  }
  return endRaw(none.crc, 0);
}

Error Writer::addSymlink(std::string name, uint32_t mode, int64_t mtime, std::string_view target) {
  const Sums sums{crc32(0, target.data(), target.size()), target.size(), target.size()};
  if (Error e =
          beginRaw(EntryHeader(std::move(name), mode, target.size(), mtime, Method::Stored), sums);
      e.failed()) {
    return e;
  }
  if (Error e = writeRaw(target.data(), target.size()); e.failed()) return e;
  return endRaw(sums.crc, sums.uncompressed);
}

Error Writer::beginRaw(const EntryHeader& header) {
  if (Error e = check(State::Idle); e.failed()) return e;
  return begin(header, nullptr, false);
}

Error Writer::beginRaw(const EntryHeader& header, const Sums& sums) {
  if (Error e = check(State::Idle); e.failed()) return e;
  return begin(header, &sums, false);
}

Error Writer::writeRaw(const void* data, size_t size) {
  if (Error e = check(State::Raw); e.failed()) return e;
  if (size == 0) return {};
  if (isFolder(open_.mode)) {
    return Error::make("archive " + path_ + ": folder " + open_.name + " cannot have data");
  }
  return append(data, size);
}

Error Writer::endRaw(uint32_t crc, uint64_t uncompressedSize) {
  if (Error e = check(State::Raw); e.failed()) return e;
  return end(crc, uncompressedSize);
}

Error Writer::beginFile(const EntryHeader& header) {
  if (Error e = check(State::Idle); e.failed()) return e;
  if (header.method == Method::Deflate) {
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    if (Error e = deflater_->reset(); e.failed()) return e;
  }
  if (Error e = begin(header, nullptr, true); e.failed()) return e;
  crc_ = 0;
  fed_ = 0;
  return {};
}

Error Writer::write(const void* data, size_t size) {
  if (Error e = check(State::File); e.failed()) return e;
  if (size == 0) return {};
  Record& r = open_;
  if (isFolder(r.mode)) {
    return Error::make("archive " + path_ + ": folder " + r.name + " cannot have data");
  }
  crc_ = crc32(crc_, data, size);
  fed_ += size;
  if (r.local == Record::Local::Held && fed_ > options_.streamAbove) {
    // Too large to hold until it ends: streamed, with a descriptor.
    r.local = Record::Local::Descriptor;
    rewriteHeld(r);
  }
  if (r.method == Method::Stored) return append(data, size);
  Error e = deflater_->update(data, size, false, sink());
  if (e.failed()) failed_ = e;
  return e;
}

Error Writer::endFile() {
  if (Error e = check(State::File); e.failed()) return e;
  if (open_.method == Method::Deflate) {
    if (Error e = deflater_->update(nullptr, 0, true, sink()); e.failed()) {
      failed_ = e;
      return e;
    }
  }
  return end(crc_, fed_);
}

Deflater::Sink Writer::sink() {
  return [this](const unsigned char* p, size_t n) { return append(p, n); };
}

Error Writer::finish() {
  if (Error e = check(State::Idle); e.failed()) return e;
  uint64_t cdOffset = pos_;
  if (Error e =
          directory_.replay([this](const unsigned char* p, size_t n) { return append(p, n); });
      e.failed()) {
    return failed_.failed() ? failed_ : fail("reading the central directory of", e);
  }
  uint64_t cdSize = pos_ - cdOffset;
  uint64_t count = directory_.entries();
  bool manyEntries = count > options_.max16;
  bool bigSize = cdSize > options_.max32;
  bool bigOffset = cdOffset > options_.max32;

  Bytes b;
  if (manyEntries || bigSize || bigOffset) {
    uint64_t end64 = pos_;
    b.u32(kEnd64Sig);
    b.u64(44);  // size of the rest of this record
    b.u16(kMadeBy);
    b.u16(45);
    b.u32(0);  // this disk
    b.u32(0);  // disk with the central directory
    b.u64(count);
    b.u64(count);
    b.u64(cdSize);
    b.u64(cdOffset);
    b.u32(kLocator64Sig);
    b.u32(0);  // disk with the ZIP64 end record
    b.u64(end64);
    b.u32(1);  // total disks
  }
  b.u32(kEndSig);
  b.u16(0);
  b.u16(0);
  b.u16(manyEntries ? 0xFFFF : count);
  b.u16(manyEntries ? 0xFFFF : count);
  b.u32(bigSize ? 0xFFFFFFFF : cdSize);
  b.u32(bigOffset ? 0xFFFFFFFF : cdOffset);
  b.u16(0);  // comment
  if (Error e = append(b.v.data(), b.v.size()); e.failed()) return e;
  if (Error e = flush(); e.failed()) return e;
  directory_.release();

  Error closed = file_->close();
  file_.reset();
  if (closed.failed()) return fail("closing", closed);
  state_ = State::Finished;
  return {};
}

}  // namespace tolvane::zip

#include "zip/zip_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "base/utf8.h"
#include "zip/crc32.h"
#include "zip/zip_format.h"

namespace tolvane::zip {

using namespace format;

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
      options_(options),
      out_(std::move(file), options.bufferSize, options.tap),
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

Error Writer::append(const void* data, size_t size) {
  if (failed_.failed()) return failed_;
  if (Error e = out_.append(data, size); e.failed()) return fail("writing", e);
  return {};
}

// Puts r's local header in place of the held one. Both forms have the same
// length.
void Writer::rewriteHeld(const Record& r) { out_.patch(r.offset, localHeader(r)); }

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
  r.offset = out_.pos();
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
  // A held header stays in memory, with what follows it, until its sums are known.
  if (r.local == Record::Local::Held) out_.hold(r.offset);
  open_ = std::move(r);
  state_ = State::Raw;
  if (Error e = append(local.data(), local.size()); e.failed()) {
    state_ = State::Idle;
    out_.release();
    return e;
  }
  dataStart_ = out_.pos();
  return {};
}

Error Writer::end(uint32_t crc, uint64_t uncompressedSize) {
  Record& r = open_;
  if (isFolder(r.mode) && (uncompressedSize != 0 || crc != 0)) {
    return Error::make("archive " + path_ + ": folder " + r.name + " cannot have data");
  }
  if (r.local == Record::Local::Final) {
    // The header is out already; data that disagrees with it spoils the archive.
    if (r.crc != crc || r.uncompressed != uncompressedSize ||
        r.compressed != out_.pos() - dataStart_) {
      failed_ = Error::make("archive " + path_ + ": entry " + r.name +
                            " does not match the sums its header announced");
      return failed_;
    }
    return closeEntry();
  }
  r.crc = crc;
  r.compressed = out_.pos() - dataStart_;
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
  out_.release();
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

Error Writer::beginHeld(const EntryHeader& header) {
  if (Error e = check(State::Idle); e.failed()) return e;
  return begin(header, nullptr, true);
}

void Writer::streamHeld() {
  if (state_ != State::Raw || open_.local != Record::Local::Held) return;
  open_.local = Record::Local::Descriptor;
  rewriteHeld(open_);
  out_.release();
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

Error Writer::finish() {
  if (Error e = check(State::Idle); e.failed()) return e;
  uint64_t cdOffset = out_.pos();
  if (Error e =
          directory_.replay([this](const unsigned char* p, size_t n) { return append(p, n); });
      e.failed()) {
    return failed_.failed() ? failed_ : fail("reading the central directory of", e);
  }
  uint64_t cdSize = out_.pos() - cdOffset;
  uint64_t count = directory_.entries();
  bool manyEntries = count > options_.max16;
  bool bigSize = cdSize > options_.max32;
  bool bigOffset = cdOffset > options_.max32;

  Bytes b;
  if (manyEntries || bigSize || bigOffset) {
    uint64_t end64 = out_.pos();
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
  if (Error e = out_.flush(); e.failed()) return fail("writing", e);
  directory_.release();

  Error closed = out_.close();
  if (closed.failed()) return fail("closing", closed);
  state_ = State::Finished;
  return {};
}

}  // namespace tolvane::zip

// Writer's own Deflate path: data fed through write() and deflated with
// zlib on the calling thread. The program packs through ParallelWriter and
// the raw calls; this path is the one-threaded reference that the tests
// compare ParallelWriter's archives with, byte for byte but for the Deflate
// data. It lives in a file of its own so that a program that never calls it
// links none of it, nor the zlib Deflater behind it.

#include "zip/crc32.h"
#include "zip/zip_format.h"
#include "zip/zip_writer.h"

namespace tolvane::zip {

using namespace format;

Error Writer::beginFile(const EntryHeader& header) {
  if (Error e = check(State::Idle); e.failed()) return e;
  if (header.method == Method::Deflate) {
    if (!deflater_) {
      deflater_ = {new Deflater(), [](Deflater* d) { delete d; }};
    }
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
    out_.release();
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

}  // namespace tolvane::zip

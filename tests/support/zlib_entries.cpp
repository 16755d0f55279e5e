#include "support/zlib_entries.h"

#include "zip/crc32.h"

namespace tolvane::zip {

Error ZlibEntries::beginFile(const EntryHeader& header) {
  if (open_) return Error::make("an entry is still open");
  if (header.method == Method::Deflate) {
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    if (Error e = deflater_->reset(); e.failed()) return e;
  }
  if (Error e = writer_.beginHeld(header); e.failed()) return e;
  open_ = true;
  method_ = header.method;
  crc_ = 0;
  fed_ = 0;
  return {};
}

Error ZlibEntries::write(const void* data, size_t size) {
  if (!open_) return Error::make("no entry begun with beginFile is open");
  if (size == 0) return {};
  // Too large to hold until it ends: streamed, with a descriptor.
  if (fed_ + size > writer_.options().streamAbove) writer_.streamHeld();
  Error e = method_ == Method::Stored
                ? writer_.writeRaw(data, size)
                : deflater_->update(data, size, false, [this](const unsigned char* p, size_t n) {
                    return sink(p, n);
                  });
  if (e.failed()) return e;
  crc_ = crc32(crc_, data, size);
  fed_ += size;
  return {};
}

Error ZlibEntries::endFile() {
  if (!open_) return writer_.endRaw(0, 0);  // the writer's own word for "nothing is open"
  open_ = false;
  if (method_ == Method::Deflate) {
    if (Error e = deflater_->update(
            nullptr, 0, true, [this](const unsigned char* p, size_t n) { return sink(p, n); });
        e.failed())
      return e;
  }
  return writer_.endRaw(crc_, fed_);
}

Error ZlibEntries::sink(const unsigned char* data, size_t size) {
  return writer_.writeRaw(data, size);
}

}  // namespace tolvane::zip

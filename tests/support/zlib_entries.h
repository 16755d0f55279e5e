#pragma once

// Files fed piece by piece into a zip::Writer and deflated with zlib on the
// calling thread: the one-threaded reference that the tests compare
// ParallelWriter's archives with, byte for byte but for the Deflate data.
// The program packs through ParallelWriter alone and links none of this.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "support/zlib_deflater.h"
#include "zip/zip_writer.h"

namespace tolvane::zip {

class ZlibEntries {
 public:
  explicit ZlibEntries(Writer& writer) : writer_(writer) {}

  // A file whose data comes through write(); header.method picks Deflate or
  // Stored. Deflate is kept even when the data does not shrink. Its local
  // header stays in memory until the file ends, unless the data runs past
  // the writer's Options::streamAbove: then it is streamed with a data
  // descriptor.
  Error beginFile(const EntryHeader& header);
  Error write(const void* data, size_t size);
  Error endFile();

 private:
  Error sink(const unsigned char* data, size_t size);

  Writer& writer_;
  bool open_ = false;
  Method method_ = Method::Stored;
  uint32_t crc_ = 0;
  uint64_t fed_ = 0;
  std::unique_ptr<Deflater> deflater_;
};

}  // namespace tolvane::zip

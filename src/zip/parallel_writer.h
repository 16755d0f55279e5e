#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zip/zip_writer.h"

namespace tolvane::zip {

struct ParallelOptions {
  Options writer;
  // The CPUs the threads may keep busy; 0 means those the process may use
  // (platform::usableCpus()). Tests set it to stand for another machine.
  unsigned cpus = 0;
  // Compressing threads; 0 means one per CPU, as many as the packing memory
  // allows (planBudget).
  unsigned threads = 0;
  // Files are cut into chunks of this size, compressed independently and
  // joined in order. Between 32 KiB and 64 MiB.
  size_t chunkSize = 1 << 20;
  // Chunks in flight: read, being compressed, or waiting for their turn to be
  // written. Each holds a little over twice chunkSize, so this bounds the
  // memory whatever the archive holds. 0 means two per thread plus eight, or
  // fewer where that would pass the packing memory (planBudget).
  // A file whose data is larger than chunks * chunkSize bytes cannot wait
  // whole for its local header: it is streamed, with a data descriptor.
  size_t chunks = 0;
  // For a file system without executable bits: a file whose data starts like
  // a program's (ELF, Mach-O, "#!") gets 0755 added to its mode.
  bool execByContent = false;
  // For tests: runs on a compressing thread before each chunk or batch it
  // takes, so that a test can make the thread meet an exception.
  std::function<void()> beforeCompress;
};

// Reads up to n bytes of a file's data into buf; 0 at the end.
using ReadFn = std::function<Result<size_t>(char* buf, size_t n)>;

// A ZIP writer that deflates on several threads. Entries are written in the
// order they are added, and the archive is the same as Writer's for the same
// calls (with Options::streamAbove at chunks * chunkSize) in everything but
// the Deflate bytes, which do not depend on the number of threads. A file
// whose chunks all fit in flight gets its final local header at once; a
// larger one is streamed, with a data descriptor.
//
// The calling thread writes the archive, and reads the data of the files
// given by a ReadFn; the compressing threads read the files given by path
// themselves (small ones in batches, large ones a chunk each), so that on
// many cores no read waits for another. Any failure (a read, a write, a
// compression) stops the workers and sticks: every later call returns it.
// The destructor stops and joins them too.
class ParallelWriter {
 public:
  static Result<std::unique_ptr<ParallelWriter>> create(std::string path,
                                                        ParallelOptions options = {});
  ~ParallelWriter();
  ParallelWriter(const ParallelWriter&) = delete;
  ParallelWriter& operator=(const ParallelWriter&) = delete;

  Error addFolder(std::string name, uint32_t mode, int64_t mtime);
  Error addSymlink(std::string name, uint32_t mode, int64_t mtime, std::string_view target);
  // A Deflate entry with the data `read` gives until it gives 0. The data is
  // read before this returns; header.size is the expected size.
  Error addFile(const EntryHeader& header, const ReadFn& read);
  // The same from the file at `path`, which the caller has found to be a
  // regular file of header.size bytes. A small one is opened, read and
  // compressed by a compressing thread, in a batch with others; a large one
  // is opened here, and each of its chunks read by the thread that
  // compresses it. The archive is the same as with the call above. A file that turns out shorter or
  // longer than header.size was changed meanwhile and fails the archive. An
  // error of its own shows when its turn comes to be written, which may be a
  // later call.
  Error addFile(const EntryHeader& header, const std::string& path);
  // Writes every entry added so far, to give the first error among them:
  // the one a caller meets first in its own order.
  Error writePending();
  // Writes what is still in flight, the central directory and the end records.
  Error finish();

  // Bytes of archive written so far; the archive's size after finish().
  uint64_t size() const;

 private:
  struct Impl;
  explicit ParallelWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::zip

#pragma once

// The unit of work between ParallelWriter and its compressing threads: a
// buffer of the budget in flight, holding a piece of a large file or a
// batch of small ones.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tolvane::zip {

// A small file that a compressing thread opens, reads and compresses itself,
// one of a batch that shares a chunk's buffers.
struct SmallFile {
  std::string path;
  // Where its data goes in the chunk's input, and the size the walk saw.
  size_t at = 0;
  size_t room = 0;
  // What was read, and where its Deflate data is in the chunk's output.
  size_t size = 0;
  uint32_t crc = 0;
  size_t outAt = 0;
  size_t outSize = 0;
  // Its data starts like a program's.
  bool program = false;
  Error error;
};

// One buffer of the budget in flight: a piece of a file and its compressed
// form, or a batch of small files.
struct Chunk {
  // The data, then one spare byte.
  std::unique_ptr<unsigned char[]> in;
  size_t size = 0;
  bool last = false;
  std::vector<unsigned char> out;
  size_t outSize = 0;
  uint32_t crc = 0;
  Error error;
  bool done = false;  // guarded by the CompressPool's lock
  // A piece of a large file that the compressing thread reads itself: `size`
  // bytes from `offset` of `source`, which was `listed` bytes long when
  // found. The last piece reads one byte more, to tell whether it grew.
  std::shared_ptr<platform::InputFile> source;
  uint64_t offset = 0;
  uint64_t listed = 0;
  // The piece read starts the file, and like a program's.
  bool program = false;
  // A batch's files, and how many of them are not written yet.
  std::vector<SmallFile> files;
  size_t unwritten = 0;
};

}  // namespace tolvane::zip

#pragma once

// The order of ParallelWriter's archive: entries wait here in the order they
// were added and go to the Writer once their data is compressed. A file
// waits until all of its chunks are, so that its local header goes out
// final; only a file larger than the whole budget falls back to streaming,
// its local header without sums and a data descriptor after its data.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "base/error.h"
#include "zip/chunk.h"
#include "zip/chunk_budget.h"
#include "zip/compress_pool.h"
#include "zip/zip_writer.h"

namespace tolvane::zip {

// How far drain() goes: write what is ready, free at least one chunk, or
// write everything.
enum class Drain { Ready, OneChunk, All };

class EntrySequencer {
 public:
  // An entry waiting for its turn to be written.
  struct Entry {
    enum class Kind { Folder, Link, File, Small };
    Entry(Kind kind, EntryHeader header, std::string target = {})
        : kind(kind), header(std::move(header)), target(std::move(target)) {}

    Kind kind;
    EntryHeader header;
    std::string target;
    // A file's chunks not written yet, in order.
    std::deque<Chunk*> chunks;
    // A small file: its batch, and its place there.
    Chunk* batch = nullptr;
    size_t index = 0;
    // Every chunk of the file has been read.
    bool complete = false;
    // Its local header is out without sums, which follow its data in a
    // descriptor; crc and size cover the chunks written so far.
    bool streaming = false;
    uint32_t crc = 0;
    uint64_t size = 0;
  };

  // execByContent: a file read on the threads whose data starts like a
  // program's gets 0755 added to its mode (one read by the caller is told by
  // whoever reads it).
  EntrySequencer(Writer& writer, CompressPool& pool, ChunkBudget& budget, bool execByContent)
      : writer_(writer), pool_(pool), budget_(budget), execByContent_(execByContent) {}

  void addFolder(EntryHeader header);
  void addLink(EntryHeader header, std::string target);
  // A small file, the index-th of a batch.
  void addSmall(EntryHeader header, Chunk* batch, size_t index);
  // A file whose chunks follow through addChunk(). The reference stays
  // valid until its last chunk is added: no file is written before that.
  Entry& addFile(EntryHeader header);
  // The file's next chunk, in order; `last` when the file ends there.
  void addChunk(Entry& file, Chunk* c, bool last);

  // Entries waiting.
  size_t size() const { return pending_.size(); }

  // Writes the entries at the front whose turn has come, in order, and gives
  // their chunks back to the budget. A batch of small files that this may
  // wait for must have been handed to the threads.
  Error drain(Drain how);

  // Error ordering: the failure a caller must meet is the one first in the
  // archive's order. Gives that of the earliest failed entry among the first
  // `count` waiting, else `later`. Only small files, read on the threads, can
  // fail out of turn; their batches must have been handed to the threads.
  Error firstFailure(Error later, size_t count);

 private:
  Error writeSmall(Entry& e);
  // Once its first chunk is read: a file's mode as its data tells, or the
  // error of that read.
  Error settleMode(Entry& e);
  Error writeWhole(Entry& e, bool wait);

  Writer& writer_;
  CompressPool& pool_;
  ChunkBudget& budget_;
  bool execByContent_;
  std::deque<Entry> pending_;
};

}  // namespace tolvane::zip

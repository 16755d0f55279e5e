#include "zip/parallel_writer.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "zip/chunk.h"
#include "zip/compress_pool.h"
#include "zip/crc32.h"
#include "zip/program_magic.h"
#include "zip/small_batch.h"

namespace tolvane::zip {

namespace {

// An entry waiting for its turn to be written.
struct Pending {
  enum class Kind { Folder, Link, File, Small };
  Pending(Kind kind, EntryHeader header, std::string target = {})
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

// A chunk no smaller than Deflate's window loses little by starting without history.
constexpr size_t kMinChunkSize = 32 * 1024;
// Files up to chunkSize / kSmallShare bytes are read by the compressing
// threads, in batches of at most chunkSize bytes and kBatchFiles files: a
// tree of many small files would otherwise keep the calling thread busy with
// opening and reading them, and the threads with handing them over.
constexpr size_t kSmallShare = 16;
constexpr size_t kBatchFiles = 256;

// How far drain() goes: write what is ready, free at least one chunk, or
// write everything.
enum class Drain { Ready, OneChunk, All };

}  // namespace

struct ParallelWriter::Impl {
  ParallelOptions options;
  std::unique_ptr<Writer> writer;
  Error firstError;

  // Touched by the calling thread only.
  std::vector<Chunk> chunks;
  std::vector<Chunk*> free;
  std::deque<Pending> pending;
  // The batch of small files being gathered, not yet handed to the threads,
  // and how much of its input is taken.
  Chunk* batch = nullptr;
  size_t batchUsed = 0;

  // Compresses chunks on the worker threads.
  CompressPool pool;

  Error fail(Error e) {
    firstError = e;
    pool.stop();
    return e;
  }

  void release(Chunk* c) {
    c->error = {};
    c->files.clear();
    free.push_back(c);
  }

  // The first error among the first `count` entries waiting, else e: a
  // later entry failed, and the caller must meet what failed first in its
  // order. Only small files, read by the threads, can fail out of turn.
  Error earlierFirst(Error e, size_t count) {
    submitBatch();
    for (size_t i = 0; i < count && i < pending.size(); ++i) {
      const Pending& p = pending[i];
      if (p.kind != Pending::Kind::Small) continue;
      pool.isDone(p.batch, true);
      if (p.batch->files[p.index].error.failed()) return p.batch->files[p.index].error;
    }
    return e;
  }

  // Hands the batch being gathered to the threads. Done before anything
  // waits, which might otherwise wait on the batch itself.
  void submitBatch() {
    if (!batch) return;
    pool.submit(batch);
    batch = nullptr;
  }

  // A small file, once its batch is compressed: written with final sums.
  Error writeSmall(Pending& p) {
    Chunk& b = *p.batch;
    const SmallFile& f = b.files[p.index];
    if (f.error.failed()) return f.error;
    if (options.execByContent && f.program) p.header.mode |= 0755;
    if (Error e = writer->beginRaw(p.header, Sums{f.crc, f.outSize, f.size}); e.failed()) return e;
    if (Error e = writer->writeRaw(b.out.data() + f.outAt, f.outSize); e.failed()) return e;
    if (Error e = writer->endRaw(f.crc, f.size); e.failed()) return e;
    if (--b.unwritten == 0) release(&b);
    return {};
  }

  static uint32_t combine(uint32_t crc, const Chunk& c) { return crc32Combine(crc, c.crc, c.size); }

  // A file whose chunks are all read: once every one is compressed, it goes
  // out with a final local header and no descriptor. Leaves p.chunks as they
  // were when one is not done and `wait` is not set.
  Error writeWhole(Pending& p, bool wait) {
    for (Chunk* c : p.chunks) {
      if (!pool.isDone(c, wait)) return {};
    }
    Sums sums{0, 0, 0};
    for (Chunk* c : p.chunks) {
      if (c->error.failed()) return c->error;
      sums.crc = combine(sums.crc, *c);
      sums.compressed += c->outSize;
      sums.uncompressed += c->size;
    }
    if (Error e = writer->beginRaw(p.header, sums); e.failed()) return e;
    for (; !p.chunks.empty(); p.chunks.pop_front()) {
      if (Error e = writer->writeRaw(p.chunks.front()->out.data(), p.chunks.front()->outSize);
          e.failed())
        return e;
      release(p.chunks.front());
    }
    return writer->endRaw(sums.crc, sums.uncompressed);
  }

  // Writes the entries at the front whose turn has come, in order. A file
  // waits until all of its chunks are compressed, so that its local header
  // goes out final; only when the budget is exhausted by the file still being
  // read does that file start streaming, with a descriptor. Earlier entries
  // are written (and their chunks freed) first, so a file streams exactly
  // when its data is larger than the whole budget.
  Error drain(Drain how) {
    if (how != Drain::Ready) submitBatch();
    const size_t freeBefore = free.size();
    const auto mayWait = [&] {
      return how == Drain::All || (how == Drain::OneChunk && free.size() == freeBefore);
    };
    while (!pending.empty()) {
      Pending& p = pending.front();
      if (p.kind == Pending::Kind::Folder) {
        if (Error e = writer->addFolder(p.header.name, p.header.mode, p.header.mtime); e.failed())
          return e;
        pending.pop_front();
        continue;
      }
      if (p.kind == Pending::Kind::Small) {
        if (!pool.isDone(p.batch, mayWait())) return {};
        if (Error e = writeSmall(p); e.failed()) return e;
        pending.pop_front();
        continue;
      }
      if (p.kind == Pending::Kind::Link) {
        if (Error e = writer->addSymlink(p.header.name, p.header.mode, p.header.mtime, p.target);
            e.failed())
          return e;
        pending.pop_front();
        continue;
      }
      if (!p.streaming) {
        if (p.complete) {
          if (Error e = writeWhole(p, mayWait()); e.failed()) return e;
          if (!p.chunks.empty()) return {};  // not compressed yet
          pending.pop_front();
          continue;
        }
        if (!mayWait()) return {};
        if (Error e = writer->beginRaw(p.header); e.failed()) return e;
        p.streaming = true;
        p.crc = 0;
      }
      while (!p.chunks.empty()) {
        Chunk* c = p.chunks.front();
        if (!pool.isDone(c, mayWait())) return {};
        if (c->error.failed()) return c->error;
        if (Error e = writer->writeRaw(c->out.data(), c->outSize); e.failed()) return e;
        p.crc = combine(p.crc, *c);
        p.size += c->size;
        p.chunks.pop_front();
        release(c);
      }
      if (!p.complete) return {};
      if (Error e = writer->endRaw(p.crc, p.size); e.failed()) return e;
      pending.pop_front();
    }
    return {};
  }

  Result<Chunk*> acquire() {
    while (free.empty()) {
      if (Error e = drain(Drain::OneChunk); e.failed()) return e;
    }
    Chunk* c = free.back();
    free.pop_back();
    c->done = false;
    if (!c->in) {
      c->in = std::make_unique_for_overwrite<unsigned char[]>(options.chunkSize + 1);
    }
    return c;
  }

  // A small file joins the batch being gathered, which goes to the threads
  // when it is full.
  Error addSmall(const EntryHeader& header, const std::string& path) {
    const auto size = static_cast<size_t>(header.size);
    if (batch && (batch->files.size() == kBatchFiles || batchUsed + size > options.chunkSize)) {
      submitBatch();
    }
    if (!batch) {
      auto got = acquire();
      if (got.failed()) return got.error();
      batch = *got;
      batchUsed = 0;
    }
    SmallFile& f = batch->files.emplace_back();
    f.path = path;
    f.at = batchUsed;
    f.room = size;
    batchUsed += size;
    ++batch->unwritten;
    Pending& p = pending.emplace_back(Pending::Kind::Small, header);
    p.batch = batch;
    p.index = batch->files.size() - 1;
    return drain(Drain::Ready);
  }

  Error addFile(const EntryHeader& header, const ReadFn& read) {
    submitBatch();
    pending.emplace_back(Pending::Kind::File, header);
    // References into a deque survive push_back, and the front is only
    // popped once the file is complete.
    Pending& p = pending.back();
    uint64_t total = 0;
    const uint64_t budget = uint64_t{options.chunks} * options.chunkSize;
    for (;;) {
      auto got = acquire();
      if (got.failed()) return got.error();
      Chunk* c = *got;
      unsigned char* data = c->in.get();
      size_t n = 0;
      bool end = false;
      while (n < options.chunkSize) {
        auto r = read(reinterpret_cast<char*>(data + n), options.chunkSize - n);
        if (r.failed()) {
          release(c);
          return earlierFirst(r.error(), pending.size() - 1);
        }
        if (*r == 0) {
          end = true;
          break;
        }
        n += *r;
      }
      if (total == 0 && options.execByContent && startsLikeProgram(data, n)) p.header.mode |= 0755;
      total += n;
      // A file that fills its last chunk exactly, or the whole budget: one
      // more byte tells whether it ends there, saving a chunk with nothing
      // but the end of the stream, or streaming a file that fits.
      if (!end && (total == header.size || total == budget)) {
        auto r = read(reinterpret_cast<char*>(data + n), 1);
        if (r.failed()) {
          release(c);
          return earlierFirst(r.error(), pending.size() - 1);
        }
        end = *r == 0;
        n += *r;
        total += *r;
      }
      c->size = n;
      c->last = end;
      p.chunks.push_back(c);
      p.complete = end;
      pool.submit(c);
      if (end) return drain(Drain::Ready);
    }
  }
};

ParallelWriter::ParallelWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ParallelWriter::~ParallelWriter() = default;

Result<std::unique_ptr<ParallelWriter>> ParallelWriter::create(std::string path,
                                                               ParallelOptions options) {
  if (options.chunkSize < kMinChunkSize || options.chunkSize > (size_t{64} << 20)) {
    return Error::make("archive " + path + ": chunk size out of range");
  }
  if (options.threads == 0) options.threads = std::max(1u, std::thread::hardware_concurrency());
  if (options.chunks == 0) options.chunks = 2 * size_t{options.threads} + 8;
  options.chunks = std::max<size_t>(options.chunks, 2);

  auto writer = Writer::create(path, options.writer);
  if (writer.failed()) return writer.error();
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->writer = std::move(*writer);
  impl->chunks.resize(options.chunks);
  for (Chunk& c : impl->chunks) impl->free.push_back(&c);
  if (Error e = impl->pool.start(options.threads); e.failed()) {
    return Error::wrap("archive " + path + ": ", e);
  }
  return std::unique_ptr<ParallelWriter>(new ParallelWriter(std::move(impl)));
}

Error ParallelWriter::addFolder(std::string name, uint32_t mode, int64_t mtime) {
  Impl& w = *impl_;
  if (w.firstError.failed()) return w.firstError;
  EntryHeader header(std::move(name), mode, 0, mtime, Method::Stored);
  if (Error e = w.writer->accepts(header); e.failed()) return e;
  w.pending.emplace_back(Pending::Kind::Folder, std::move(header));
  if (Error e = w.drain(Drain::Ready); e.failed()) return w.fail(e);
  return {};
}

Error ParallelWriter::addSymlink(std::string name, uint32_t mode, int64_t mtime,
                                 std::string_view target) {
  Impl& w = *impl_;
  if (w.firstError.failed()) return w.firstError;
  EntryHeader header(std::move(name), mode, target.size(), mtime, Method::Stored);
  if (Error e = w.writer->accepts(header); e.failed()) return e;
  w.pending.emplace_back(Pending::Kind::Link, std::move(header), std::string(target));
  if (Error e = w.drain(Drain::Ready); e.failed()) return w.fail(e);
  return {};
}

Error ParallelWriter::addFile(const EntryHeader& header, const ReadFn& read) {
  Impl& w = *impl_;
  if (w.firstError.failed()) return w.firstError;
  if (header.method != Method::Deflate) {
    return Error::make("archive: " + header.name + ": files are always deflated here");
  }
  if (Error e = w.writer->accepts(header); e.failed()) return e;
  if (Error e = w.addFile(header, read); e.failed()) return w.fail(e);
  return {};
}

Error ParallelWriter::addFile(const EntryHeader& header, const std::string& path) {
  Impl& w = *impl_;
  if (w.firstError.failed()) return w.firstError;
  if (header.method != Method::Deflate) {
    return Error::make("archive: " + header.name + ": files are always deflated here");
  }
  if (Error e = w.writer->accepts(header); e.failed()) return e;
  if (header.size <= w.options.chunkSize / kSmallShare) {
    if (Error e = w.addSmall(header, path); e.failed()) return w.fail(e);
    return {};
  }
  auto file = platform::InputFile::openFound(path);
  if (file.failed()) return w.fail(w.earlierFirst(file.error(), w.pending.size()));
  uint64_t seen = 0;
  const auto read = [&](char* buf, size_t n) -> Result<size_t> {
    auto got = file->read(buf, n);
    if (got.failed()) return got;
    seen += *got;
    if (seen > header.size || (*got == 0 && seen < header.size))
      return changedWhilePacked(path, header.size, seen < header.size);
    return got;
  };
  if (Error e = w.addFile(header, read); e.failed()) return w.fail(e);
  return {};
}

Error ParallelWriter::writePending() {
  Impl& w = *impl_;
  if (w.firstError.failed()) return w.firstError;
  if (Error e = w.drain(Drain::All); e.failed()) return w.fail(e);
  return {};
}

Error ParallelWriter::finish() {
  Impl& w = *impl_;
  if (w.firstError.failed()) return w.firstError;
  if (Error e = w.drain(Drain::All); e.failed()) return w.fail(e);
  if (Error e = w.writer->finish(); e.failed()) return w.fail(e);
  w.pool.stop();
  return {};
}

uint64_t ParallelWriter::size() const { return impl_->writer->size(); }

}  // namespace tolvane::zip

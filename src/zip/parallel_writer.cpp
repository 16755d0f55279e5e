#include "zip/parallel_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/sync.h"
#include "zip/chunk_compressor.h"
#include "zip/crc32.h"
#include "zip/program_magic.h"

namespace tolvane::zip {

namespace {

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
  bool done = false;  // guarded by Impl::mu
  // A batch's files, and how many of them are not written yet.
  std::vector<SmallFile> files;
  size_t unwritten = 0;
};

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

// Reads into buf until it is full or the file ends; gives the count read.
Result<size_t> readFull(platform::InputFile& file, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    auto r = file.read(reinterpret_cast<char*>(buf + got), n - got);
    if (r.failed()) return r.error();
    if (*r == 0) break;
    got += *r;
  }
  return got;
}

// A file whose size is not the one the walk listed was being changed: its
// entry would hold neither the old content nor the new.
Error changedWhilePacked(const std::string& path, uint64_t listed, bool shorter) {
  return Error::make(path + " changed while it was packed: it was " + std::to_string(listed) +
                     " bytes when listed and is now " + (shorter ? "shorter" : "longer"));
}

// Opens, reads and compresses each file of a batch, each into its own stream.
void compressBatch(Chunk& c, ChunkCompressor& compressor) {
  size_t outLen = 0;
  for (SmallFile& f : c.files) {
    auto file = platform::InputFile::openFound(f.path);
    if (file.failed()) {
      f.error = file.error();
      continue;
    }
    unsigned char* data = c.in.get() + f.at;
    // One byte more than the walk saw tells whether the file grew. It lands
    // on the next file's place, which is read after this file is done with.
    auto got = readFull(*file, data, f.room + 1);
    if (got.failed()) {
      f.error = got.error();
      continue;
    }
    if (*got != f.room) {
      f.error = changedWhilePacked(f.path, f.room, *got < f.room);
      continue;
    }
    f.size = *got;
    f.program = startsLikeProgram(data, f.size);
    f.crc = crc32(0, data, f.size);
    auto out = compressor.compress(data, f.size, true, c.out, outLen);
    if (out.failed()) {
      f.error = out.error();
      continue;
    }
    f.outAt = outLen;
    f.outSize = *out;
    outLen += *out;
  }
}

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

  // Shared with the workers.
  platform::Mutex mu;
  platform::ConditionVariable workReady;
  platform::ConditionVariable chunkDone;
  std::deque<Chunk*> jobs;
  bool stopping = false;
  std::vector<std::thread> workers;

  ~Impl() { stop(); }

  void stop() {
    {
      std::lock_guard<platform::Mutex> lock(mu);
      stopping = true;
    }
    workReady.notify_all();
    for (std::thread& t : workers) {
      if (t.joinable()) t.join();
    }
    workers.clear();
  }

  Error fail(Error e) {
    firstError = e;
    stop();
    return e;
  }

  // A compressing thread's life. Whatever it meets, an exception included
  // (memory running out), becomes the chunk's error, which the calling
  // thread reports in its turn: nothing may end the process from here.
  void work() {
    std::optional<ChunkCompressor> compressor;
    for (;;) {
      Chunk* c;
      {
        std::unique_lock<platform::Mutex> lock(mu);
        workReady.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (stopping) return;
        c = jobs.front();
        jobs.pop_front();
      }
      try {
        if (!compressor) compressor.emplace();
        compress(*c, *compressor);
      } catch (const std::exception& e) {
        failJob(*c, e.what());
      } catch (...) {
        failJob(*c, "unknown exception");
      }
      {
        std::lock_guard<platform::Mutex> lock(mu);
        c->done = true;
      }
      chunkDone.notify_one();
    }
  }

  static void compress(Chunk& c, ChunkCompressor& compressor) {
    if (!c.files.empty()) {
      compressBatch(c, compressor);
      return;
    }
    c.crc = crc32(0, c.in.get(), c.size);
    auto out = compressor.compress(c.in.get(), c.size, c.last, c.out);
    if (!out.failed()) {
      c.outSize = *out;
    } else {
      c.error = out.error();
    }
  }

  static void failJob(Chunk& c, const char* what) {
    const Error e = Error::make(std::string("archive: a compressing thread failed: ") + what);
    c.error = e;
    // A batch's files are written one by one, each with its own error.
    for (SmallFile& f : c.files) f.error = e;
  }

  bool isDone(Chunk* c, bool wait) {
    std::unique_lock<platform::Mutex> lock(mu);
    if (wait) chunkDone.wait(lock, [&] { return c->done; });
    return c->done;
  }

  void submit(Chunk* c) {
    {
      std::lock_guard<platform::Mutex> lock(mu);
      c->done = false;
      jobs.push_back(c);
    }
    workReady.notify_one();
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
      isDone(p.batch, true);
      if (p.batch->files[p.index].error.failed()) return p.batch->files[p.index].error;
    }
    return e;
  }

  // Hands the batch being gathered to the threads. Done before anything
  // waits, which might otherwise wait on the batch itself.
  void submitBatch() {
    if (!batch) return;
    submit(batch);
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
      if (!isDone(c, wait)) return {};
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
        if (!isDone(p.batch, mayWait())) return {};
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
        if (!isDone(c, mayWait())) return {};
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
      submit(c);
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
  try {
    for (unsigned i = 0; i < options.threads; ++i) {
      impl->workers.emplace_back([w = impl.get()] { w->work(); });
    }
  } catch (const std::system_error& e) {
    // ~Impl joins the threads that did start.
    return Error::make("archive " + path + ": cannot start a compressing thread: " + e.what());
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
  w.stop();
  return {};
}

uint64_t ParallelWriter::size() const { return impl_->writer->size(); }

}  // namespace tolvane::zip

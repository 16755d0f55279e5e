#include "zip/parallel_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "zip/deflater.h"

namespace tolvane::zip {

namespace {

// One buffer of the budget in flight: a piece of a file with the history
// before it, and its compressed form.
struct Chunk {
  // Up to kWindow bytes of history, then the data, then one spare byte.
  std::unique_ptr<unsigned char[]> in;
  size_t dict = 0;
  size_t size = 0;
  bool last = false;
  std::vector<unsigned char> out;
  size_t outSize = 0;
  uint32_t crc = 0;
  Error error;
  bool done = false;  // guarded by Impl::mu

  const unsigned char* data() const { return in.get() + dict; }
};

// An entry waiting for its turn to be written.
struct Pending {
  enum class Kind { Folder, Link, File };
  Pending(Kind kind, EntryHeader header, std::string target = {})
      : kind(kind), header(std::move(header)), target(std::move(target)) {}

  Kind kind;
  EntryHeader header;
  std::string target;
  // A file's chunks not written yet, in order.
  std::deque<Chunk*> chunks;
  // Every chunk of the file has been read.
  bool complete = false;
  // Its local header is out without sums, which follow its data in a
  // descriptor; crc and size cover the chunks written so far.
  bool streaming = false;
  uint32_t crc = 0;
  uint64_t size = 0;
};

// How far drain() goes: write what is ready, free at least one chunk, or
// write everything.
enum class Drain { Ready, OneChunk, All };

uint32_t crcInit() { return static_cast<uint32_t>(crc32(0, nullptr, 0)); }

}  // namespace

struct ParallelWriter::Impl {
  ParallelOptions options;
  std::unique_ptr<Writer> writer;
  Error failed;

  // Touched by the calling thread only.
  std::vector<Chunk> chunks;
  std::vector<Chunk*> free;
  std::deque<Pending> pending;
  // The last kWindow bytes of the file being read, the history of its next chunk.
  std::vector<unsigned char> tail;
  size_t tailSize = 0;

  // Shared with the workers.
  std::mutex mu;
  std::condition_variable workReady;
  std::condition_variable chunkDone;
  std::deque<Chunk*> jobs;
  bool stopping = false;
  std::vector<std::thread> workers;

  ~Impl() { stop(); }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
    }
    workReady.notify_all();
    for (std::thread& t : workers) {
      if (t.joinable()) t.join();
    }
    workers.clear();
  }

  Error fail(Error e) {
    failed = e;
    stop();
    return e;
  }

  void work() {
    Deflater deflater(1024);
    for (;;) {
      Chunk* c;
      {
        std::unique_lock<std::mutex> lock(mu);
        workReady.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (stopping) return;
        c = jobs.front();
        jobs.pop_front();
      }
      c->crc = static_cast<uint32_t>(crc32_z(crcInit(), c->data(), c->size));
      auto out = deflater.compressChunk(c->in.get(), c->dict, c->data(), c->size, c->last, c->out);
      if (out.ok()) {
        c->outSize = *out;
      } else {
        c->error = out.error();
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        c->done = true;
      }
      chunkDone.notify_one();
    }
  }

  bool isDone(Chunk* c, bool wait) {
    std::unique_lock<std::mutex> lock(mu);
    if (wait) chunkDone.wait(lock, [&] { return c->done; });
    return c->done;
  }

  void submit(Chunk* c) {
    {
      std::lock_guard<std::mutex> lock(mu);
      c->done = false;
      jobs.push_back(c);
    }
    workReady.notify_one();
  }

  void release(Chunk* c) {
    c->error = {};
    free.push_back(c);
  }

  static uint32_t combine(uint32_t crc, const Chunk& c) {
    return static_cast<uint32_t>(crc32_combine(crc, c.crc, static_cast<z_off_t>(c.size)));
  }

  // A file whose chunks are all read: once every one is compressed, it goes
  // out with a final local header and no descriptor. Leaves p.chunks as they
  // were when one is not done and `wait` is not set.
  Error writeWhole(Pending& p, bool wait) {
    for (Chunk* c : p.chunks) {
      if (!isDone(c, wait)) return {};
    }
    Sums sums{crcInit(), 0, 0};
    for (Chunk* c : p.chunks) {
      if (c->error) return c->error;
      sums.crc = combine(sums.crc, *c);
      sums.compressed += c->outSize;
      sums.uncompressed += c->size;
    }
    if (Error e = writer->beginRaw(p.header, sums)) return e;
    for (; !p.chunks.empty(); p.chunks.pop_front()) {
      if (Error e = writer->writeRaw(p.chunks.front()->out.data(), p.chunks.front()->outSize))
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
    const size_t freeBefore = free.size();
    const auto mayWait = [&] {
      return how == Drain::All || (how == Drain::OneChunk && free.size() == freeBefore);
    };
    while (!pending.empty()) {
      Pending& p = pending.front();
      if (p.kind == Pending::Kind::Folder) {
        if (Error e = writer->addFolder(p.header.name, p.header.mode, p.header.mtime)) return e;
        pending.pop_front();
        continue;
      }
      if (p.kind == Pending::Kind::Link) {
        if (Error e = writer->addSymlink(p.header.name, p.header.mode, p.header.mtime, p.target))
          return e;
        pending.pop_front();
        continue;
      }
      if (!p.streaming) {
        if (p.complete) {
          if (Error e = writeWhole(p, mayWait())) return e;
          if (!p.chunks.empty()) return {};  // not compressed yet
          pending.pop_front();
          continue;
        }
        if (!mayWait()) return {};
        if (Error e = writer->beginRaw(p.header)) return e;
        p.streaming = true;
        p.crc = crcInit();
      }
      while (!p.chunks.empty()) {
        Chunk* c = p.chunks.front();
        if (!isDone(c, mayWait())) return {};
        if (c->error) return c->error;
        if (Error e = writer->writeRaw(c->out.data(), c->outSize)) return e;
        p.crc = combine(p.crc, *c);
        p.size += c->size;
        p.chunks.pop_front();
        release(c);
      }
      if (!p.complete) return {};
      if (Error e = writer->endRaw(p.crc, p.size)) return e;
      pending.pop_front();
    }
    return {};
  }

  Result<Chunk*> acquire() {
    while (free.empty()) {
      if (Error e = drain(Drain::OneChunk)) return e;
    }
    Chunk* c = free.back();
    free.pop_back();
    if (!c->in) {
      c->in = std::make_unique_for_overwrite<unsigned char[]>(Deflater::kWindow +
                                                              options.chunkSize + 1);
    }
    return c;
  }

  // Keeps the last kWindow bytes of the stream so far, from c's history and data.
  void keepTail(const Chunk& c) {
    const size_t n = std::min(Deflater::kWindow, c.dict + c.size);
    std::memcpy(tail.data(), c.in.get() + c.dict + c.size - n, n);
    tailSize = n;
  }

  Error addFile(const EntryHeader& header, const ReadFn& read) {
    pending.emplace_back(Pending::Kind::File, header);
    // References into a deque survive push_back, and the front is only
    // popped once the file is complete.
    Pending& p = pending.back();
    tailSize = 0;
    uint64_t total = 0;
    const uint64_t budget = uint64_t{options.chunks} * options.chunkSize;
    for (;;) {
      auto got = acquire();
      if (!got.ok()) return got.error();
      Chunk* c = *got;
      c->dict = tailSize;
      std::memcpy(c->in.get(), tail.data(), tailSize);
      unsigned char* data = c->in.get() + c->dict;
      size_t n = 0;
      bool end = false;
      while (n < options.chunkSize) {
        auto r = read(reinterpret_cast<char*>(data + n), options.chunkSize - n);
        if (!r.ok()) {
          release(c);
          return r.error();
        }
        if (*r == 0) {
          end = true;
          break;
        }
        n += *r;
      }
      total += n;
      // A file that fills its last chunk exactly, or the whole budget: one
      // more byte tells whether it ends there, saving a chunk with nothing
      // but the end of the stream, or streaming a file that fits.
      if (!end && (total == header.size || total == budget)) {
        auto r = read(reinterpret_cast<char*>(data + n), 1);
        if (!r.ok()) {
          release(c);
          return r.error();
        }
        end = *r == 0;
        n += *r;
        total += *r;
      }
      c->size = n;
      c->last = end;
      if (!end) keepTail(*c);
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
  if (options.chunkSize < Deflater::kWindow || options.chunkSize > (size_t{64} << 20)) {
    return Error::make("archive " + path + ": chunk size out of range");
  }
  if (options.threads == 0) options.threads = std::max(1u, std::thread::hardware_concurrency());
  if (options.chunks == 0) options.chunks = 2 * size_t{options.threads} + 8;
  options.chunks = std::max<size_t>(options.chunks, 2);

  auto writer = Writer::create(path, options.writer);
  if (!writer.ok()) return writer.error();
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->writer = std::move(*writer);
  impl->chunks.resize(options.chunks);
  for (Chunk& c : impl->chunks) impl->free.push_back(&c);
  impl->tail.resize(Deflater::kWindow);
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
  if (w.failed) return w.failed;
  EntryHeader header(std::move(name), mode, 0, mtime, Method::Stored);
  if (Error e = w.writer->accepts(header)) return e;
  w.pending.emplace_back(Pending::Kind::Folder, std::move(header));
  if (Error e = w.drain(Drain::Ready)) return w.fail(e);
  return {};
}

Error ParallelWriter::addSymlink(std::string name, uint32_t mode, int64_t mtime,
                                 std::string_view target) {
  Impl& w = *impl_;
  if (w.failed) return w.failed;
  EntryHeader header(std::move(name), mode, target.size(), mtime, Method::Stored);
  if (Error e = w.writer->accepts(header)) return e;
  w.pending.emplace_back(Pending::Kind::Link, std::move(header), std::string(target));
  if (Error e = w.drain(Drain::Ready)) return w.fail(e);
  return {};
}

Error ParallelWriter::addFile(const EntryHeader& header, const ReadFn& read) {
  Impl& w = *impl_;
  if (w.failed) return w.failed;
  if (header.method != Method::Deflate) {
    return Error::make("archive: " + header.name + ": files are always deflated here");
  }
  if (Error e = w.writer->accepts(header)) return e;
  if (Error e = w.addFile(header, read)) return w.fail(e);
  return {};
}

Error ParallelWriter::finish() {
  Impl& w = *impl_;
  if (w.failed) return w.failed;
  if (Error e = w.drain(Drain::All)) return w.fail(e);
  if (Error e = w.writer->finish()) return w.fail(e);
  w.stop();
  return {};
}

uint64_t ParallelWriter::size() const { return impl_->writer->size(); }

}  // namespace tolvane::zip

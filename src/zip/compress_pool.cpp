#include "zip/compress_pool.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "zip/chunk_compressor.h"
#include "zip/crc32.h"
#include "zip/program_magic.h"
#include "zip/small_batch.h"

namespace tolvane::zip {
namespace {

// A piece of a large file, read where it lies. One that comes short, or a
// last one with a byte to spare, means the file changed since it was listed.
Error readPiece(Chunk& c) {
  const size_t want = c.size + (c.last ? 1 : 0);
  auto got = c.source->readAt(c.offset, reinterpret_cast<char*>(c.in.get()), want);
  if (got.failed()) return got.error();
  if (*got != c.size && (*got < c.size || c.last)) {
    return changedWhilePacked(c.source->path(), c.listed, *got < c.size);
  }
  c.program = c.offset == 0 && startsLikeProgram(c.in.get(), c.size);
  return {};
}

void compress(Chunk& c, ChunkCompressor& compressor) {
  if (!c.files.empty()) {
    compressBatch(c, compressor);
    return;
  }
  if (c.source) {
    if (Error e = readPiece(c); e.failed()) {
      c.error = e;
      return;
    }
  }
  c.crc = crc32(0, c.in.get(), c.size);
  auto out = compressor.compress(c.in.get(), c.size, c.last, c.out);
  if (!out.failed()) {
    c.outSize = *out;
  } else {
    c.error = out.error();
  }
}

void failJob(Chunk& c, const char* what) {
  const Error e = Error::make(std::string("archive: a compressing thread failed: ") + what);
  c.error = e;
  // A batch's files are written one by one, each with its own error.
  for (SmallFile& f : c.files) f.error = e;
}

}  // namespace

Error CompressPool::start(unsigned threads, std::function<void()> beforeCompress) {
  beforeCompress_ = std::move(beforeCompress);
  try {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error& e) {
    return Error::make(std::string("cannot start a compressing thread: ") + e.what());
  }
  return {};
}

void CompressPool::stop() {
  {
    std::lock_guard<platform::Mutex> lock(mu_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void CompressPool::submit(Chunk* c) {
  {
    std::lock_guard<platform::Mutex> lock(mu_);
    c->done = false;
    jobs_.push_back(c);
  }
  workReady_.notify_one();
}

bool CompressPool::isDone(Chunk* c, bool wait) {
  std::unique_lock<platform::Mutex> lock(mu_);
  if (wait) chunkDone_.wait(lock, [&] { return c->done; });
  return c->done;
}

// A compressing thread's life. Whatever it meets, an exception included
// (memory running out), becomes the chunk's error, which the calling thread
// reports in its turn: nothing may end the process from here.
void CompressPool::work() {
  std::optional<ChunkCompressor> compressor;
  for (;;) {
    Chunk* c;
    {
      std::unique_lock<platform::Mutex> lock(mu_);
      workReady_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      c = jobs_.front();
      jobs_.pop_front();
    }
    try {
      if (beforeCompress_) beforeCompress_();
      if (!compressor) compressor.emplace();
      compress(*c, *compressor);
    } catch (const std::exception& e) {
      failJob(*c, e.what());
    } catch (...) {
      failJob(*c, "unknown exception");
    }
    {
      std::lock_guard<platform::Mutex> lock(mu_);
      c->done = true;
    }
    chunkDone_.notify_one();
  }
}

}  // namespace tolvane::zip

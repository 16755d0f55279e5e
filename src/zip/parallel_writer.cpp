#include "zip/parallel_writer.h"

#include <algorithm>

#include "platform/cpus.h"
#include "platform/files.h"
#include "zip/batch_gatherer.h"
#include "zip/chunk.h"
#include "zip/chunk_budget.h"
#include "zip/compress_pool.h"
#include "zip/entry_sequencer.h"
#include "zip/program_magic.h"
#include "zip/small_batch.h"

namespace tolvane::zip {

namespace {

// A chunk no smaller than Deflate's window loses little by starting without history.
constexpr size_t kMinChunkSize = 32 * 1024;

}  // namespace

// The coordinator: reads large files into chunks of the budget, hands them
// and batches of small files to the compressing threads, and lets the
// sequencer write what is ready. The first failure stops the threads and
// sticks.
struct ParallelWriter::Impl {
  Impl(const ParallelOptions& o, std::unique_ptr<Writer> w)
      : options(o),
        writer(std::move(w)),
        budget(o.chunks, o.chunkSize),
        sequencer(*writer, pool, budget, o.execByContent),
        gatherer(pool, o.chunkSize) {}

  ParallelOptions options;
  std::unique_ptr<Writer> writer;
  ChunkBudget budget;
  // Declared after the budget, so that its threads are joined before the
  // chunks they may be compressing go.
  CompressPool pool;
  EntrySequencer sequencer;
  BatchGatherer gatherer;
  Error firstError;

  Error fail(Error e) {
    firstError = e;
    pool.stop();
    return e;
  }

  Error drain(Drain how) {
    // Whatever is about to wait may wait on the batch being gathered.
    if (how != Drain::Ready) gatherer.submit();
    return sequencer.drain(how);
  }

  // `e`, unless one of the first `count` entries waiting failed before it.
  Error earlierFirst(Error e, size_t count) {
    gatherer.submit();
    return sequencer.firstFailure(std::move(e), count);
  }

  // A chunk of the budget, writing out what it takes to free one.
  Result<Chunk*> acquire() {
    while (budget.available() == 0) {
      if (Error e = drain(Drain::OneChunk); e.failed()) return e;
    }
    return budget.take();
  }

  // A small file joins the batch being gathered, which goes to the threads
  // when it is full.
  Error addSmall(const EntryHeader& header, const std::string& path) {
    const auto size = static_cast<size_t>(header.size);
    if (!gatherer.fits(size)) {
      gatherer.submit();
      auto got = acquire();
      if (got.failed()) return got.error();
      gatherer.start(*got);
    }
    const size_t index = gatherer.add(path, size);
    sequencer.addSmall(header, gatherer.batch(), index);
    return drain(Drain::Ready);
  }

  // Hands a file found on disk to the threads a chunk at a time: each reads
  // its own piece, so reading goes on all cores as compressing does.
  Error addPieces(const EntryHeader& header, const std::shared_ptr<platform::InputFile>& source) {
    gatherer.submit();
    EntrySequencer::Entry& file = sequencer.addFile(header);
    const uint64_t budgetBytes = uint64_t{options.chunks} * options.chunkSize;
    uint64_t offset = 0;
    for (;;) {
      auto got = acquire();
      if (got.failed()) return got.error();
      Chunk* c = *got;
      c->size = static_cast<size_t>(std::min<uint64_t>(options.chunkSize, header.size - offset));
      // Cut where the data read by the caller is cut, so that the archive is
      // the same: the chunk that fills the budget takes the spare byte, and a
      // file ending just after it gets an empty last chunk.
      const bool spare = offset + c->size == budgetBytes && header.size > budgetBytes;
      if (spare) ++c->size;
      const bool last = !spare && offset + c->size == header.size;
      c->last = last;
      c->source = source;
      c->offset = offset;
      c->listed = header.size;
      // Its thread will find the piece read, or on its way, when it comes to it.
      source->willNeed(c->offset, c->size);
      offset += c->size;
      sequencer.addChunk(file, c, last);
      pool.submit(c);
      if (last) return drain(Drain::Ready);
    }
  }

  // Reads a file into chunks and hands each to the threads as it fills.
  Error addFile(const EntryHeader& header, const ReadFn& read) {
    gatherer.submit();
    EntrySequencer::Entry& file = sequencer.addFile(header);
    uint64_t total = 0;
    const uint64_t budgetBytes = uint64_t{options.chunks} * options.chunkSize;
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
          budget.give(c);
          return earlierFirst(r.error(), sequencer.size() - 1);
        }
        if (*r == 0) {
          end = true;
          break;
        }
        n += *r;
      }
      if (total == 0 && options.execByContent && startsLikeProgram(data, n)) {
        file.header.mode |= 0755;
      }
      total += n;
      // A file that fills its last chunk exactly, or the whole budget: one
      // more byte tells whether it ends there, saving a chunk with nothing
      // but the end of the stream, or streaming a file that fits.
      if (!end && (total == header.size || total == budgetBytes)) {
        auto r = read(reinterpret_cast<char*>(data + n), 1);
        if (r.failed()) {
          budget.give(c);
          return earlierFirst(r.error(), sequencer.size() - 1);
        }
        end = *r == 0;
        n += *r;
        total += *r;
      }
      c->size = n;
      c->last = end;
      sequencer.addChunk(file, c, end);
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
  const unsigned cpus = options.cpus > 0 ? options.cpus : platform::usableCpus();
  const BudgetPlan plan =
      planBudget(options.threads > 0 ? options.threads : cpus, options.chunkSize);
  if (options.threads == 0) options.threads = plan.threads;
  if (options.chunks == 0) options.chunks = plan.chunks;
  options.chunks = std::max<size_t>(options.chunks, 2);

  auto writer = Writer::create(path, options.writer);
  if (writer.failed()) return writer.error();
  auto impl = std::make_unique<Impl>(options, std::move(*writer));
  if (Error e = impl->pool.start(options.threads, options.beforeCompress); e.failed()) {
    return Error::wrap("archive " + path + ": ", e);
  }
  return std::unique_ptr<ParallelWriter>(new ParallelWriter(std::move(impl)));
}

Error ParallelWriter::addFolder(std::string name, uint32_t mode, int64_t mtime) {
  Impl& w = *impl_;
  if (w.firstError.failed()) return w.firstError;
  EntryHeader header(std::move(name), mode, 0, mtime, Method::Stored);
  if (Error e = w.writer->accepts(header); e.failed()) return e;
  w.sequencer.addFolder(std::move(header));
  if (Error e = w.drain(Drain::Ready); e.failed()) return w.fail(e);
  return {};
}

Error ParallelWriter::addSymlink(std::string name, uint32_t mode, int64_t mtime,
                                 std::string_view target) {
  Impl& w = *impl_;
  if (w.firstError.failed()) return w.firstError;
  EntryHeader header(std::move(name), mode, target.size(), mtime, Method::Stored);
  if (Error e = w.writer->accepts(header); e.failed()) return e;
  w.sequencer.addLink(std::move(header), std::string(target));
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
  if (w.gatherer.isSmall(header.size)) {
    if (Error e = w.addSmall(header, path); e.failed()) return w.fail(e);
    return {};
  }
  auto file = platform::InputFile::openFound(path);
  if (file.failed()) return w.fail(w.earlierFirst(file.error(), w.sequencer.size()));
  // The compressing threads read their pieces of it themselves.
  auto shared = std::make_shared<platform::InputFile>(std::move(*file));
  if (Error e = w.addPieces(header, shared); e.failed()) return w.fail(e);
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

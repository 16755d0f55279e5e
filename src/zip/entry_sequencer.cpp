#include "zip/entry_sequencer.h"

#include "zip/crc32.h"

namespace tolvane::zip {
namespace {

uint32_t combine(uint32_t crc, const Chunk& c) { return crc32Combine(crc, c.crc, c.size); }

}  // namespace

void EntrySequencer::addFolder(EntryHeader header) {
  pending_.emplace_back(Entry::Kind::Folder, std::move(header));
}

void EntrySequencer::addLink(EntryHeader header, std::string target) {
  pending_.emplace_back(Entry::Kind::Link, std::move(header), std::move(target));
}

void EntrySequencer::addSmall(EntryHeader header, Chunk* batch, size_t index) {
  Entry& e = pending_.emplace_back(Entry::Kind::Small, std::move(header));
  e.batch = batch;
  e.index = index;
}

EntrySequencer::Entry& EntrySequencer::addFile(EntryHeader header) {
  // References into a deque survive push_back, and the front is only popped
  // once the file is complete.
  return pending_.emplace_back(Entry::Kind::File, std::move(header));
}

void EntrySequencer::addChunk(Entry& file, Chunk* c, bool last) {
  file.chunks.push_back(c);
  file.complete = last;
}

Error EntrySequencer::firstFailure(Error later, size_t count) {
  for (size_t i = 0; i < count && i < pending_.size(); ++i) {
    const Entry& e = pending_[i];
    if (e.kind == Entry::Kind::File) {
      for (Chunk* c : e.chunks) {
        if (!c->source) continue;
        pool_.isDone(c, true);
        if (c->error.failed()) return c->error;
      }
      continue;
    }
    if (e.kind != Entry::Kind::Small) continue;
    pool_.isDone(e.batch, true);
    if (e.batch->files[e.index].error.failed()) return e.batch->files[e.index].error;
  }
  return later;
}

// A small file, once its batch is compressed: written with final sums.
Error EntrySequencer::writeSmall(Entry& e) {
  Chunk& b = *e.batch;
  const SmallFile& f = b.files[e.index];
  if (f.error.failed()) return f.error;
  if (execByContent_ && f.program) e.header.mode |= 0755;
  if (Error err = writer_.beginRaw(e.header, Sums{f.crc, f.outSize, f.size}); err.failed())
    return err;
  if (Error err = writer_.writeRaw(b.out.data() + f.outAt, f.outSize); err.failed()) return err;
  if (Error err = writer_.endRaw(f.crc, f.size); err.failed()) return err;
  if (--b.unwritten == 0) budget_.give(&b);
  return {};
}

Error EntrySequencer::settleMode(Entry& e) {
  Chunk* first = e.chunks.front();
  pool_.isDone(first, true);
  if (first->error.failed()) return first->error;
  if (execByContent_ && first->program) e.header.mode |= 0755;
  return {};
}

// A file whose chunks are all read: once every one is compressed, it goes
// out with a final local header and no descriptor. Leaves e.chunks as they
// were when one is not done and `wait` is not set.
Error EntrySequencer::writeWhole(Entry& e, bool wait) {
  for (Chunk* c : e.chunks) {
    if (!pool_.isDone(c, wait)) return {};
  }
  if (Error err = settleMode(e); err.failed()) return err;
  Sums sums{0, 0, 0};
  for (Chunk* c : e.chunks) {
    if (c->error.failed()) return c->error;
    sums.crc = combine(sums.crc, *c);
    sums.compressed += c->outSize;
    sums.uncompressed += c->size;
  }
  if (Error err = writer_.beginRaw(e.header, sums); err.failed()) return err;
  for (; !e.chunks.empty(); e.chunks.pop_front()) {
    if (Error err = writer_.writeRaw(e.chunks.front()->out.data(), e.chunks.front()->outSize);
        err.failed())
      return err;
    budget_.give(e.chunks.front());
  }
  return writer_.endRaw(sums.crc, sums.uncompressed);
}

// A file waits until all of its chunks are compressed, so that its local
// header goes out final; only when the budget is exhausted by the file still
// being read does that file start streaming, with a descriptor. Earlier
// entries are written (and their chunks freed) first, so a file streams
// exactly when its data is larger than the whole budget.
Error EntrySequencer::drain(Drain how) {
  const size_t freeBefore = budget_.available();
  const auto mayWait = [&] {
    return how == Drain::All || (how == Drain::OneChunk && budget_.available() == freeBefore);
  };
  while (!pending_.empty()) {
    Entry& e = pending_.front();
    if (e.kind == Entry::Kind::Folder) {
      if (Error err = writer_.addFolder(e.header.name, e.header.mode, e.header.mtime); err.failed())
        return err;
      pending_.pop_front();
      continue;
    }
    if (e.kind == Entry::Kind::Small) {
      if (!pool_.isDone(e.batch, mayWait())) return {};
      if (Error err = writeSmall(e); err.failed()) return err;
      pending_.pop_front();
      continue;
    }
    if (e.kind == Entry::Kind::Link) {
      if (Error err = writer_.addSymlink(e.header.name, e.header.mode, e.header.mtime, e.target);
          err.failed())
        return err;
      pending_.pop_front();
      continue;
    }
    if (!e.streaming) {
      if (e.complete) {
        if (Error err = writeWhole(e, mayWait()); err.failed()) return err;
        if (!e.chunks.empty()) return {};  // not compressed yet
        pending_.pop_front();
        continue;
      }
      if (!mayWait()) return {};
      // The budget is spent on this file alone: its data goes out as it comes.
      if (Error err = settleMode(e); err.failed()) return err;
      if (Error err = writer_.beginRaw(e.header); err.failed()) return err;
      e.streaming = true;
      e.crc = 0;
    }
    while (!e.chunks.empty()) {
      Chunk* c = e.chunks.front();
      if (!pool_.isDone(c, mayWait())) return {};
      if (c->error.failed()) return c->error;
      if (Error err = writer_.writeRaw(c->out.data(), c->outSize); err.failed()) return err;
      e.crc = combine(e.crc, *c);
      e.size += c->size;
      e.chunks.pop_front();
      budget_.give(c);
    }
    if (!e.complete) return {};
    if (Error err = writer_.endRaw(e.crc, e.size); err.failed()) return err;
    pending_.pop_front();
  }
  return {};
}

}  // namespace tolvane::zip

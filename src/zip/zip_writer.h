#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"
#include "zip/archive_output.h"
#include "zip/central_directory.h"

namespace tolvane::zip {

enum class Method : uint16_t { Stored = 0, Deflate = 8 };

// What an entry is, before its data.
struct EntryHeader {
  EntryHeader(std::string name, uint32_t mode, uint64_t size, int64_t mtime, Method method);

  // Path inside the archive, '/'-separated; folders end with '/'.
  std::string name;
  // The full st_mode: file type and permission bits.
  uint32_t mode;
  // Expected uncompressed size. It only decides whether the local header gets
  // room for 64-bit sizes; an entry that then outgrows 32-bit fields without
  // that room fails.
  uint64_t size;
  // Modification time, seconds since the epoch.
  int64_t mtime;
  Method method;
};

struct Options {
  // The largest size or offset written in a 32-bit field; anything larger
  // goes to ZIP64 fields. 0xFFFFFFFF itself is the "look in ZIP64" marker, so
  // it is not a plain value. Tests lower it to force ZIP64 on small data.
  uint64_t max32 = 0xFFFFFFFE;
  // Likewise for the 16-bit entry counts of the end record.
  uint64_t max16 = 0xFFFE;
  // Output buffer between the writer and the file.
  size_t bufferSize = 128 * 1024;
  // A held entry (beginHeld) whose data runs past this many bytes is
  // streamed: its local header goes out without sums, and a data descriptor
  // after its data carries them. A smaller one is held in memory until it
  // ends, so that its local header goes out final; this bounds that memory. ParallelWriter
  // streams exactly the files larger than its budget, chunks * chunkSize:
  // with this set to that, both writers make the same archive.
  uint64_t streamAbove = 16 << 20;
  // Receives every byte of the archive exactly once, in order, right after
  // it is written to the file, so that the archive can be hashed while it
  // is written.
  std::function<void(const unsigned char* data, size_t size)> tap;
  // Central directory records kept in memory; past this many bytes of them,
  // they wait in a spool file beside the archive (its path with
  // Writer::kSpoolSuffix added) until finish() copies them in, and the file
  // goes with the writer.
  size_t directoryInMemory = 4 << 20;
};

// The sums of an entry's data, for its headers or its data descriptor.
struct Sums {
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
};

// Writes a ZIP archive to a file, entry after entry, streaming data to disk.
// Nothing of the archive is written twice or read back: an entry whose sums
// are known before its local header leaves memory gets its final header; one
// streamed before they are known gets general-purpose flag bit 3, zero sums in
// its local header, and a data descriptor after its data.
//
// Every I/O failure is kept: once one happened, every later call returns it.
// A writer destroyed without finish() just closes its file, which is left for
// the owner to delete (a spool of its central directory goes with the writer).
class Writer {
 public:
  static constexpr const char* kSpoolSuffix = ".directory";

  static Result<std::unique_ptr<Writer>> create(std::string path, Options options = {});
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // name must end with '/' and mode be a directory's.
  Error addFolder(std::string name, uint32_t mode, int64_t mtime);
  // Stored; the data is the link target.
  Error addSymlink(std::string name, uint32_t mode, int64_t mtime, std::string_view target);

  // Container only: the bytes are written as given, e.g. Deflate data made
  // elsewhere for header.method == Deflate, and the caller supplies the CRC-32
  // and size of the uncompressed data. Without sums up front the entry is
  // streamed, with a data descriptor.
  Error beginRaw(const EntryHeader& header);
  // The same with the sums known before the data: the local header is
  // written final, and endRaw() must find these sums.
  Error beginRaw(const EntryHeader& header, const Sums& sums);
  Error writeRaw(const void* data, size_t size);
  Error endRaw(uint32_t crc, uint64_t uncompressedSize);
  // The same with the sums not known yet, but the local header kept in
  // memory with the data after it, so that endRaw() can write it final;
  // streamHeld() gives up on that (the data would outgrow what may be held)
  // and streams the entry with a data descriptor instead.
  Error beginHeld(const EntryHeader& header);
  void streamHeld();

  const Options& options() const { return options_; }

  // The error beginRaw() or beginHeld() would give for this header because
  // of the header itself, or none.
  Error accepts(const EntryHeader& header) const;

  // Writes the central directory and end records and closes the file.
  Error finish();

  // Bytes of archive produced so far.
  uint64_t size() const { return out_.pos(); }

 private:
  struct Record {
    std::string name;
    uint32_t mode = 0;
    int64_t mtime = 0;
    Method method = Method::Stored;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint64_t offset = 0;
    // The local header carries a ZIP64 extra with both sizes, and a data
    // descriptor 64-bit sizes.
    bool zip64Sizes = false;
    // How the entry's sums reach the reader: in a local header written with
    // them; in one held in the buffer until they are known (a file that may
    // yet end within Options::streamAbove); or in a descriptor after the data.
    enum class Local { Final, Held, Descriptor } local = Local::Final;
  };
  enum class State { Idle, Raw, Finished };

  Writer(std::string path, platform::OutputFile file, Options options);

  Error check(State want) const;
  Error begin(const EntryHeader& header, const Sums* sums, bool hold);
  Error end(uint32_t crc, uint64_t uncompressedSize);
  Error closeEntry();
  Error append(const void* data, size_t size);
  void rewriteHeld(const Record& r);
  Error fail(const char* what, const Error& reason);

  std::vector<unsigned char> localHeader(const Record& r) const;
  std::vector<unsigned char> descriptor(const Record& r) const;
  std::vector<unsigned char> centralHeader(const Record& r) const;
  uint16_t versionNeeded(const Record& r) const;
  static uint16_t flags(const Record& r);

  std::string path_;
  Options options_;
  ArchiveOutput out_;
  State state_ = State::Idle;
  Error failed_;
  // The entry being written, or the last one.
  Record open_;
  CentralDirectory directory_;
  // Where the open entry's data starts.
  uint64_t dataStart_ = 0;
};

}  // namespace tolvane::zip

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/files.h"

namespace tolvane::zip {

// The central directory's records, kept as they will be written until the
// archive ends: in memory up to a limit, then in a spool file, so that the
// memory an archive takes does not grow with its number of entries.
class CentralDirectory {
 public:
  // The spool file is made at spoolPath only when the records outgrow
  // memoryLimit bytes; it is removed when the object goes.
  CentralDirectory(std::string spoolPath, size_t memoryLimit);
  ~CentralDirectory();
  CentralDirectory(const CentralDirectory&) = delete;
  CentralDirectory& operator=(const CentralDirectory&) = delete;

  // Errors carry the system's reason alone.
  Error add(const unsigned char* record, size_t size);
  // Hands every record's bytes to `out`, in the order they were added, in
  // pieces of any size.
  Error replay(const std::function<Error(const unsigned char* data, size_t size)>& out);

  // Drops the records and removes the spool file.
  void release();

  uint64_t entries() const { return entries_; }
  uint64_t size() const { return spooled_ + memory_.size(); }

 private:
  Error spill();

  std::string spoolPath_;
  size_t limit_;
  std::optional<platform::OutputFile> spool_;
  uint64_t spooled_ = 0;
  std::string memory_;
  uint64_t entries_ = 0;
};

}  // namespace tolvane::zip

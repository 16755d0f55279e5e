#pragma once

// Where a build's bytes go. The service hands out a slot for each build (an
// address and the headers the upload must carry); a storage sends the
// prepared file there. Today's storage is one PUT of the whole file
// (upload.h); another protocol (parts, a resumable session) is another
// implementation of this, with the same retry policy (retry.h).

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"

namespace tolvane {

// An upload slot as the storage needs it.
struct storageSlot {
  std::string address;
  std::map<std::string, std::string> headers;
};

class buildStorage {
 public:
  virtual ~buildStorage() = default;
  // Sends the file at `path`, `size` bytes as examined before, to the slot.
  // Done only when the storage took the whole file and said so. No message
  // it gives carries the slot's query or its header values.
  virtual Error send(const storageSlot& slot, const std::string& path, int64_t size) = 0;
};

}  // namespace tolvane

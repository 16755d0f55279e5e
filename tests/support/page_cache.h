#pragma once

#include <cstdint>
#include <string>

namespace tolvane::test {

// Writes the file's data to disk and has the system forget it, so that the
// next read must wait for the disk. False where the file stays in memory
// (a file system held in memory, say): tests of reading from disk skip then.
bool dropFromPageCache(const std::string& path);

// How many bytes of the file are in memory, asked without reading any.
uint64_t bytesInPageCache(const std::string& path);

}  // namespace tolvane::test

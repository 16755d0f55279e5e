#include "zip/crc32.h"

#include <libdeflate.h>
#include <zlib.h>

namespace tolvane::zip {

// libdeflate's CRC-32 folds with carry-less multiplication where the processor
// has it, more than twice as fast as zlib's tables.
uint32_t crc32(uint32_t crc, const void* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

// libdeflate has no combination; zlib's takes time logarithmic in the length.
// (z_off_t is 32-bit on Windows.)
uint32_t crc32Combine(uint32_t first, uint32_t second, size_t secondSize) {
  return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

}  // namespace tolvane::zip

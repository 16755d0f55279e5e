#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane::zip {

// CRC-32 as ZIP uses it, continued from `crc` (0 to start) over the data.
uint32_t crc32(uint32_t crc, const void* data, size_t size);

// The CRC-32 of two stretches one after the other, from the CRC-32 of each
// and the length of the second, which must be below 2 GiB.
uint32_t crc32Combine(uint32_t first, uint32_t second, size_t secondSize);

}  // namespace tolvane::zip

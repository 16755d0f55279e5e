#pragma once

// The ZIP format's fixed parts, shared by the files that make up Writer:
// signatures, flags, little-endian fields and the time fields.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/zip_writer.h"

namespace tolvane::zip::format {

inline constexpr uint32_t kLocalSig = 0x04034b50;
inline constexpr uint32_t kCentralSig = 0x02014b50;
inline constexpr uint32_t kEnd64Sig = 0x06064b50;
inline constexpr uint32_t kLocator64Sig = 0x07064b50;
inline constexpr uint32_t kEndSig = 0x06054b50;
inline constexpr uint32_t kDescriptorSig = 0x08074b50;
inline constexpr uint16_t kZip64Extra = 0x0001;
inline constexpr uint16_t kTimeExtra = 0x5455;
// Unix host in the high byte; we write features up to 4.5 (ZIP64).
inline constexpr uint16_t kMadeBy = (3 << 8) | 45;
inline constexpr uint16_t kDescriptorFlag = 1 << 3;
inline constexpr uint16_t kUtf8Flag = 1 << 11;
inline constexpr uint32_t kDosDirectory = 0x10;

// Little-endian field writer.
struct Bytes {
  std::vector<unsigned char> v;
  void u16(uint64_t x) { put(x, 2); }
  void u32(uint64_t x) { put(x, 4); }
  void u64(uint64_t x) { put(x, 8); }
  void put(uint64_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
  }
  void str(const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }
};

inline bool isFolder(uint32_t mode) { return (mode & 0170000) == 0040000; }

inline bool hasHighByte(const std::string& s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The extended timestamp holds an unsigned 32-bit time, good until 2106.
inline uint32_t unixTime32(int64_t mtime) {
  return static_cast<uint32_t>(std::clamp<int64_t>(mtime, 0, 0xFFFFFFFF));
}

// The most Deflate data a well-behaved compressor makes from size bytes: zlib
// and libdeflate add well under 0.1% plus a few bytes, and the seams between
// chunks a few bytes each.
inline uint64_t compressedBound(uint64_t size, Method method) {
  if (method == Method::Stored) return size;
  return size + (size >> 10) + 64;
}

// DOS date and time fields, taken in UTC so that an archive does not depend on
// the time zone of the machine that made it. DOS years run 1980..2107.
void dosDateTime(int64_t mtime, uint16_t& time, uint16_t& date);

}  // namespace tolvane::zip::format

#pragma once

// A small, strict ZIP reader for tests only: it parses what the writer makes,
// independently of the writer's code, and reports anything inconsistent.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

struct Extra {
  uint16_t id = 0;
  std::string data;
};

// Fields a local and a central header share.
struct Header {
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t crc = 0;
  uint32_t compressed32 = 0;
  uint32_t uncompressed32 = 0;
  std::string name;
  std::vector<Extra> extras;

  const Extra* extra(uint16_t id) const {
    for (const Extra& e : extras) {
      if (e.id == id) return &e;
    }
    return nullptr;
  }
};

struct Entry {
  Header central;
  Header local;
  uint16_t madeBy = 0;
  uint32_t external = 0;
  uint32_t offset32 = 0;
  // Values after applying the ZIP64 extra of each header.
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
  uint64_t offset = 0;
  uint64_t localCompressed = 0;
  uint64_t localUncompressed = 0;
  // Flag bit 3: the local header has no sums, a data descriptor after the
  // data has them (checked against the central directory), with 8-byte sizes
  // when descriptor64.
  bool descriptor = false;
  bool descriptor64 = false;
  std::string stored;   // bytes as they are in the archive
  std::string content;  // after inflating
};

struct Archive {
  // The classic end record as written.
  uint16_t endEntries = 0;
  uint16_t endEntriesTotal = 0;
  uint32_t endCdSize = 0;
  uint32_t endCdOffset = 0;
  bool hasZip64End = false;
  uint64_t count = 0;
  uint64_t cdSize = 0;
  uint64_t cdOffset = 0;
  std::vector<Entry> entries;
};

inline uint64_t le(const std::string& s, uint64_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

inline bool inflateRaw(const std::string& in, std::string& out, std::string& err) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    err = "inflateInit2 failed";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  bool ok = rc == Z_STREAM_END && z.avail_in == 0;
  if (!ok)
    err = "inflate ended with " + std::to_string(rc) + ", " + std::to_string(z.avail_in) +
          " bytes left over";
  inflateEnd(&z);
  return ok;
}

namespace detail {

// Parses name and extras after a fixed part of fixedSize bytes; returns the end.
inline std::optional<uint64_t> readTail(const std::string& s, uint64_t at, uint64_t fixedSize,
                                        uint16_t nameLen, uint16_t extraLen, Header& h,
                                        std::string& err) {
  uint64_t p = at + fixedSize;
  if (p + nameLen + extraLen > s.size()) {
    err = "header runs past the end of the file";
    return std::nullopt;
  }
  h.name = s.substr(p, nameLen);
  p += nameLen;
  uint64_t end = p + extraLen;
  while (p < end) {
    if (p + 4 > end) {
      err = "truncated extra field in " + h.name;
      return std::nullopt;
    }
    Extra e;
    e.id = static_cast<uint16_t>(le(s, p, 2));
    uint64_t n = le(s, p + 2, 2);
    if (p + 4 + n > end) {
      err = "extra field overruns its header in " + h.name;
      return std::nullopt;
    }
    e.data = s.substr(p + 4, n);
    h.extras.push_back(std::move(e));
    p += 4 + n;
  }
  return end;
}

inline void readCommon(const std::string& s, uint64_t at, Header& h) {
  h.versionNeeded = static_cast<uint16_t>(le(s, at, 2));
  h.flags = static_cast<uint16_t>(le(s, at + 2, 2));
  h.method = static_cast<uint16_t>(le(s, at + 4, 2));
  h.time = static_cast<uint16_t>(le(s, at + 6, 2));
  h.date = static_cast<uint16_t>(le(s, at + 8, 2));
  h.crc = static_cast<uint32_t>(le(s, at + 10, 4));
  h.compressed32 = static_cast<uint32_t>(le(s, at + 14, 4));
  h.uncompressed32 = static_cast<uint32_t>(le(s, at + 18, 4));
}

}  // namespace detail

// Reads path into out; returns an empty string or what is wrong.
inline std::string readArchive(const std::string& path, Archive& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "cannot open " + path;
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (s.size() < 22) return "too short for an end record";

  uint64_t end = s.size() - 22;
  while (le(s, end, 4) != 0x06054b50) {
    if (end == 0 || s.size() - end > 22 + 0xFFFF) return "no end record";
    --end;
  }
  out.endEntries = static_cast<uint16_t>(le(s, end + 8, 2));
  out.endEntriesTotal = static_cast<uint16_t>(le(s, end + 10, 2));
  out.endCdSize = static_cast<uint32_t>(le(s, end + 12, 4));
  out.endCdOffset = static_cast<uint32_t>(le(s, end + 16, 4));
  if (le(s, end + 4, 4) != 0) return "multi-disk end record";
  out.count = out.endEntriesTotal;
  out.cdSize = out.endCdSize;
  out.cdOffset = out.endCdOffset;
  uint64_t cdLimit = end;  // where the central directory must stop

  if (end >= 20 && le(s, end - 20, 4) == 0x07064b50) {
    uint64_t at = le(s, end - 12, 8);
    if (le(s, end - 16, 4) != 0 || le(s, end - 4, 4) != 1) return "multi-disk ZIP64 locator";
    if (at + 56 > end - 20 || le(s, at, 4) != 0x06064b50) return "ZIP64 locator points nowhere";
    if (le(s, at + 4, 8) != 44) return "unexpected ZIP64 end record size";
    if (le(s, at + 24, 8) != le(s, at + 32, 8)) return "ZIP64 entry counts disagree";
    out.hasZip64End = true;
    out.count = le(s, at + 32, 8);
    out.cdSize = le(s, at + 40, 8);
    out.cdOffset = le(s, at + 48, 8);
    cdLimit = at;
    // A classic field is either the marker or the same value.
    if (out.endEntriesTotal != 0xFFFF && out.endEntriesTotal != out.count)
      return "end record count disagrees with the ZIP64 one";
    if (out.endCdSize != 0xFFFFFFFF && out.endCdSize != out.cdSize)
      return "end record size disagrees with the ZIP64 one";
    if (out.endCdOffset != 0xFFFFFFFF && out.endCdOffset != out.cdOffset)
      return "end record offset disagrees with the ZIP64 one";
  } else if (out.endEntriesTotal == 0xFFFF || out.endCdSize == 0xFFFFFFFF ||
             out.endCdOffset == 0xFFFFFFFF) {
    return "ZIP64 markers without a ZIP64 end record";
  }
  if (out.endEntries != out.endEntriesTotal) return "end record counts disagree";
  if (out.cdOffset + out.cdSize != cdLimit)
    return "central directory does not end where the end records start";

  std::string err;
  uint64_t p = out.cdOffset;
  uint64_t packedEnd = 0;
  for (uint64_t i = 0; i < out.count; ++i) {
    if (p + 46 > cdLimit || le(s, p, 4) != 0x02014b50) {
      return "bad central header #" + std::to_string(i);
    }
    Entry e;
    e.madeBy = static_cast<uint16_t>(le(s, p + 4, 2));
    detail::readCommon(s, p + 6, e.central);
    uint16_t nameLen = static_cast<uint16_t>(le(s, p + 28, 2));
    uint16_t extraLen = static_cast<uint16_t>(le(s, p + 30, 2));
    uint16_t commentLen = static_cast<uint16_t>(le(s, p + 32, 2));
    e.external = static_cast<uint32_t>(le(s, p + 38, 4));
    e.offset32 = static_cast<uint32_t>(le(s, p + 42, 4));
    auto next = detail::readTail(s, p, 46, nameLen, extraLen, e.central, err);
    if (!next) return err;
    p = *next + commentLen;

    // Central ZIP64 extra: only the fields whose classic value is the marker, in order.
    e.uncompressed = e.central.uncompressed32;
    e.compressed = e.central.compressed32;
    e.offset = e.offset32;
    const Extra* z = e.central.extra(0x0001);
    uint64_t zp = 0;
    auto take = [&](uint64_t& v) -> bool {
      if (!z || zp + 8 > z->data.size()) return false;
      v = le(z->data, zp, 8);
      zp += 8;
      return true;
    };
    if (e.central.uncompressed32 == 0xFFFFFFFF && !take(e.uncompressed))
      return e.central.name + ": uncompressed size missing from ZIP64 extra";
    if (e.central.compressed32 == 0xFFFFFFFF && !take(e.compressed))
      return e.central.name + ": compressed size missing from ZIP64 extra";
    if (e.offset32 == 0xFFFFFFFF && !take(e.offset))
      return e.central.name + ": offset missing from ZIP64 extra";
    if (z && zp != z->data.size()) return e.central.name + ": ZIP64 extra has extra fields";

    // The local header.
    uint64_t l = e.offset;
    if (l + 30 > out.cdOffset || le(s, l, 4) != 0x04034b50) {
      return e.central.name + ": no local header at its offset";
    }
    detail::readCommon(s, l + 4, e.local);
    auto dataAt = detail::readTail(s, l, 30, static_cast<uint16_t>(le(s, l + 26, 2)),
                                   static_cast<uint16_t>(le(s, l + 28, 2)), e.local, err);
    if (!dataAt) return err;
    e.localUncompressed = e.local.uncompressed32;
    e.localCompressed = e.local.compressed32;
    if (e.local.uncompressed32 == 0xFFFFFFFF || e.local.compressed32 == 0xFFFFFFFF) {
      const Extra* lz = e.local.extra(0x0001);
      // The local ZIP64 extra holds both sizes, whichever overflowed.
      if (!lz || lz->data.size() != 16) return e.central.name + ": bad local ZIP64 extra";
      e.localUncompressed = le(lz->data, 0, 8);
      e.localCompressed = le(lz->data, 8, 8);
    } else if (e.local.extra(0x0001)) {
      return e.central.name + ": local ZIP64 extra without its markers";
    }
    uint64_t after = *dataAt + e.compressed;
    if (after > out.cdOffset) return e.central.name + ": data runs past the end";
    e.descriptor = (e.local.flags & 8) != 0;
    if (e.descriptor != ((e.central.flags & 8) != 0))
      return e.central.name + ": flag bit 3 differs between the headers";
    if (e.descriptor) {
      if (e.local.crc != 0 || e.localCompressed != 0 || e.localUncompressed != 0)
        return e.central.name + ": sums in the local header of an entry with a descriptor";
      // Sizes are 8 bytes each exactly when the local header has a ZIP64 extra.
      e.descriptor64 = e.local.extra(0x0001) != nullptr;
      const int w = e.descriptor64 ? 8 : 4;
      if (after + 4 + 4 + 2 * w > out.cdOffset)
        return e.central.name + ": descriptor runs past the end";
      if (le(s, after, 4) != 0x08074b50) return e.central.name + ": no descriptor after the data";
      if (le(s, after + 4, 4) != e.central.crc || le(s, after + 8, w) != e.compressed ||
          le(s, after + 8 + w, w) != e.uncompressed)
        return e.central.name + ": descriptor disagrees with the central directory";
      after += 4 + 4 + 2 * w;
    } else if (e.local.crc != e.central.crc || e.localCompressed != e.compressed ||
               e.localUncompressed != e.uncompressed) {
      return e.central.name + ": local header disagrees with the central directory";
    }
    e.stored = s.substr(*dataAt, e.compressed);
    if (e.central.method == 8) {
      if (!inflateRaw(e.stored, e.content, err)) return e.central.name + ": " + err;
    } else if (e.central.method == 0) {
      e.content = e.stored;
    } else {
      return e.central.name + ": unknown method";
    }
    // Our writer packs entries back to back, so any gap means a wrong size.
    if (e.offset != packedEnd) return e.central.name + ": not right after the previous entry";
    packedEnd = after;
    out.entries.push_back(std::move(e));
  }
  if (p != out.cdOffset + out.cdSize) return "central directory size does not match its records";
  if (packedEnd != out.cdOffset) return "bytes between the last entry and the central directory";
  return "";
}

}  // namespace ziptest

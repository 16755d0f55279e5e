// The records an archive is made of, as Writer encodes them: local and
// central headers, data descriptors, and the time fields they carry.

#include <chrono>
#include <limits>

#include "base/utf8.h"
#include "zip/zip_format.h"
#include "zip/zip_writer.h"

namespace tolvane::zip {

namespace format {

// DOS date and time fields, taken in UTC so that an archive does not depend on
// the time zone of the machine that made it. DOS years run 1980..2107.
void dosDateTime(int64_t mtime, uint16_t& time, uint16_t& date) {
  using namespace std::chrono;
  // DOS time counts in two-second steps; an odd second goes up to the next
  // even one, as Info-ZIP does, so both tools give a file the same stamp
  // (the extended timestamp keeps the exact second).
  if (mtime % 2 != 0 && mtime < std::numeric_limits<int64_t>::max()) ++mtime;
  // Outside these bounds the calendar arithmetic is not needed, and stays
  // clear of overflow.
  constexpr int64_t kFirst = 315532800;   // 1980-01-01 00:00:00
  constexpr int64_t kAfter = 4354819200;  // 2108-01-01 00:00:00
  if (mtime < kFirst) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (mtime >= kAfter) {
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | (58 / 2));
    date = static_cast<uint16_t>(((2107 - 1980) << 9) | (12 << 5) | 31);
    return;
  }
  const sys_seconds t{seconds{mtime}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{t - day};
  time = static_cast<uint16_t>((hms.hours().count() << 11) | (hms.minutes().count() << 5) |
                               (hms.seconds().count() / 2));
  date = static_cast<uint16_t>(((static_cast<int>(ymd.year()) - 1980) << 9) |
                               (static_cast<unsigned>(ymd.month()) << 5) |
                               static_cast<unsigned>(ymd.day()));
}

}  // namespace format

using namespace format;

namespace {

// The extended timestamp, the same in both headers: the exact second that
// the DOS fields round.
void putTimeExtra(Bytes& extra, int64_t mtime) {
  extra.u16(kTimeExtra);
  extra.u16(5);
  extra.put(1, 1);  // flags: modification time present
  extra.u32(unixTime32(mtime));
}

}  // namespace

uint16_t Writer::versionNeeded(const Record& r) const {
  if (r.zip64Sizes || r.offset > options_.max32) return 45;
  if (r.method == Method::Deflate || isFolder(r.mode)) return 20;
  return 10;
}

uint16_t Writer::flags(const Record& r) {
  // A name that is not valid UTF-8 (Linux takes any bytes) goes without the
  // flag, as Info-ZIP writes it: readers that trust the flag refuse the
  // whole archive over one such name, and take it as raw bytes without.
  const bool utf8 = hasHighByte(r.name) && utf8::isValid(r.name);
  return (utf8 ? kUtf8Flag : 0) | (r.local == Record::Local::Descriptor ? kDescriptorFlag : 0);
}

std::vector<unsigned char> Writer::localHeader(const Record& r) const {
  uint16_t time, date;
  dosDateTime(r.mtime, time, date);
  // A streamed entry's sums are unknown here; they follow its data.
  const bool later = r.local == Record::Local::Descriptor;
  Bytes extra;
  if (r.zip64Sizes) {
    // A local ZIP64 extra always holds both sizes.
    extra.u16(kZip64Extra);
    extra.u16(16);
    extra.u64(later ? 0 : r.uncompressed);
    extra.u64(later ? 0 : r.compressed);
  }
  putTimeExtra(extra, r.mtime);

  Bytes b;
  b.u32(kLocalSig);
  b.u16(versionNeeded(r));
  b.u16(flags(r));
  b.u16(static_cast<uint16_t>(r.method));
  b.u16(time);
  b.u16(date);
  b.u32(later ? 0 : r.crc);
  b.u32(r.zip64Sizes ? 0xFFFFFFFF : later ? 0 : r.compressed);
  b.u32(r.zip64Sizes ? 0xFFFFFFFF : later ? 0 : r.uncompressed);
  b.u16(r.name.size());
  b.u16(extra.v.size());
  b.str(r.name);
  b.v.insert(b.v.end(), extra.v.begin(), extra.v.end());
  return std::move(b.v);
}

// Sizes are 8 bytes each when the local header has a ZIP64 extra.
std::vector<unsigned char> Writer::descriptor(const Record& r) const {
  Bytes b;
  b.u32(kDescriptorSig);
  b.u32(r.crc);
  b.put(r.compressed, r.zip64Sizes ? 8 : 4);
  b.put(r.uncompressed, r.zip64Sizes ? 8 : 4);
  return std::move(b.v);
}

std::vector<unsigned char> Writer::centralHeader(const Record& r) const {
  uint16_t time, date;
  dosDateTime(r.mtime, time, date);
  // Sizes go to ZIP64 exactly when the local header put them there, so both
  // headers agree; the offset only when it does not fit.
  bool bigOffset = r.offset > options_.max32;
  Bytes extra;
  if (r.zip64Sizes || bigOffset) {
    extra.u16(kZip64Extra);
    extra.u16((r.zip64Sizes ? 16 : 0) + (bigOffset ? 8 : 0));
    if (r.zip64Sizes) {
      extra.u64(r.uncompressed);
      extra.u64(r.compressed);
    }
    if (bigOffset) extra.u64(r.offset);
  }
  putTimeExtra(extra, r.mtime);

  Bytes b;
  b.u32(kCentralSig);
  b.u16(kMadeBy);
  b.u16(versionNeeded(r));
  b.u16(flags(r));
  b.u16(static_cast<uint16_t>(r.method));
  b.u16(time);
  b.u16(date);
  b.u32(r.crc);
  b.u32(r.zip64Sizes ? 0xFFFFFFFF : r.compressed);
  b.u32(r.zip64Sizes ? 0xFFFFFFFF : r.uncompressed);
  b.u16(r.name.size());
  b.u16(extra.v.size());
  b.u16(0);  // comment
  b.u16(0);  // disk
  b.u16(0);  // internal attributes
  b.u32((uint32_t{r.mode} << 16) | (isFolder(r.mode) ? kDosDirectory : 0));
  b.u32(bigOffset ? 0xFFFFFFFF : r.offset);
  b.str(r.name);
  b.v.insert(b.v.end(), extra.v.begin(), extra.v.end());
  return std::move(b.v);
}

}  // namespace tolvane::zip

#include "slug.h"

namespace devserver {

namespace {

// Bytes a UTF-8 sequence takes from its lead byte; 1 for a stray byte, so that
// broken text still advances.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  if (lead >= 0xe0) return lead <= 0xef ? 3 : 1;
  if (lead >= 0xc2) return 2;
  return 1;
}

bool isContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

std::string trimDashes(const std::string& s) {
  auto first = s.find_first_not_of('-');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of('-') - first + 1);
}

}  // namespace

std::string slugFromTitle(const std::string& title) {
  std::string out;
  for (std::size_t i = 0; i < title.size();) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
      ++i;
      continue;
    }
    std::size_t n = sequenceLength(c);
    std::size_t taken = 1;
    while (taken < n && i + taken < title.size() &&
           isContinuation(static_cast<unsigned char>(title[i + taken]))) {
      ++taken;
    }
    // A truncated sequence counts its bytes one by one.
    if (taken != n) taken = 1;
    out += '-';
    i += taken;
  }
  out = trimDashes(out);
  if (out.size() > kMaxSlugLength) out = trimDashes(out.substr(0, kMaxSlugLength));
  return out;
}

bool isValidSlug(const std::string& slug) {
  if (slug.empty() || slug.size() > kMaxSlugLength) return false;
  if (slug.front() == '-' || slug.back() == '-') return false;
  for (char c : slug) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string downloadName(const std::string& slug, const std::string& filename) {
  if (filename == slug || filename.rfind(slug + "-", 0) == 0 ||
      filename.rfind(slug + ".", 0) == 0) {
    return filename;
  }
  return slug + "-" + filename;
}

}  // namespace devserver

#include "base/hex.h"

namespace tolvane {
namespace {

std::string encode(const void* data, size_t size, const char* digits) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string hexLower(const void* data, size_t size) {
  return encode(data, size, "0123456789abcdef");
}

std::string hexUpper(const void* data, size_t size) {
  return encode(data, size, "0123456789ABCDEF");
}

}  // namespace tolvane

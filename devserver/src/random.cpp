#include "random.h"

#include <openssl/rand.h>

#include <random>
#include <vector>

namespace devserver {

namespace {

std::vector<unsigned char> randomBytes(std::size_t n) {
  std::vector<unsigned char> buf(n);
  if (n > 0 && RAND_bytes(buf.data(), static_cast<int>(n)) != 1) {
    // The OpenSSL generator only fails when it cannot seed; the kernel's
    // generator behind random_device is the next best source.
    std::random_device rd;
    for (auto& b : buf) b = static_cast<unsigned char>(rd());
  }
  return buf;
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : randomBytes(bytes)) {
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
  return out;
}

std::string randomCode(std::size_t length, const std::string& alphabet) {
  std::string out;
  out.reserve(length);
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - 256 % alphabet.size();
  while (out.size() < length) {
    for (unsigned char b : randomBytes(length)) {
      if (b < limit && out.size() < length) out += alphabet[b % alphabet.size()];
    }
  }
  return out;
}

}  // namespace devserver

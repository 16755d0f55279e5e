#pragma once

#include <cstddef>
#include <string>

namespace devserver {

// `bytes` random bytes as lower-case hexadecimal, from the system's
// cryptographic generator: tokens and ids must not be guessable.
std::string randomHex(std::size_t bytes);

// A code of `length` characters drawn from `alphabet`.
std::string randomCode(std::size_t length, const std::string& alphabet);

}  // namespace devserver

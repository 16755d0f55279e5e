#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

// Bytes as hexadecimal digits, two per byte, the high half first: lower case
// for digests and random names, upper case where a format asks for it
// (percent-escapes in addresses).
std::string hexLower(const void* data, size_t size);
std::string hexUpper(const void* data, size_t size);

}  // namespace tolvane

#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// "1.5 KB": a byte count as a short text.
std::string humanBytes(int64_t n);

}  // namespace tolvane

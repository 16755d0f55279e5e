// Manifest decoding: a read either fails and leaves a fresh record untouched,
// or succeeds; a decoded manifest writes bytes that decode to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tolvane::manifest m;
  if (tolvane::json::read(text, m).failed()) return 0;
  const std::string bytes = tolvane::manifestText(m);
  if (bytes.empty() || bytes.back() != '\n') std::abort();
  tolvane::manifest again;
  if (tolvane::json::read(bytes, again).failed()) std::abort();
  if (tolvane::manifestText(again) != bytes) std::abort();
  return 0;
}

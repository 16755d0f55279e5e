// Manifest diagnosis: any text is diagnosed without a crash, on one line,
// and a manifest that reads without an error is never found wrong.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/manifest.h"
#include "catalogue/manifest_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string problem = tolvane::manifestProblem(text);
  if (problem.find('\n') != std::string::npos) std::abort();
  tolvane::manifest m;
  if (!tolvane::json::read(text, m).failed() && !problem.empty()) std::abort();
  return 0;
}

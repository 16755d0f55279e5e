// Quoting: any bytes come out between double quotes as one line of valid
// UTF-8 with no control character, and no quote inside that is not escaped.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string q = tolvane::quote(text);
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') std::abort();
  if (!tolvane::utf8::isValid(q)) std::abort();
  bool escaped = false;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    const auto c = static_cast<unsigned char>(q[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    if (!escaped && c == '"') std::abort();
    escaped = !escaped && c == '\\';
  }
  if (escaped) std::abort();  // the closing quote would be escaped
  return 0;
}

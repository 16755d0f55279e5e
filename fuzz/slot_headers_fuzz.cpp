// Upload slot headers: any table of headers, address and size is taken or
// refused without a crash, and nothing taken changes how the body is framed
// or where it goes: those are the transport's to set.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fields.h"
#include "http/transport_util.h"
#include "publish/upload.h"

namespace http = tolvane::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::fields(data, size, 4);
  // Lines of "name:value" in the first text.
  std::map<std::string, std::string> headers;
  size_t start = 0;
  while (start < f[0].size()) {
    size_t end = f[0].find('\n', start);
    if (end == std::string::npos) end = f[0].size();
    const std::string line = f[0].substr(start, end - start);
    const auto colon = line.find(':');
    headers[line.substr(0, colon)] = colon == std::string::npos ? "" : line.substr(colon + 1);
    start = end + 1;
  }
  int64_t fileSize = 0;
  for (const char c : f[2].substr(0, 12))
    fileSize = fileSize * 10 + static_cast<unsigned char>(c) % 10;
  const std::string url = f[1].empty() ? "https://store.test/b.zip?sig=x" : f[1];

  auto kept = tolvane::slotHeaders(headers, url, fileSize);
  if (kept.failed()) return 0;
  for (const auto& header : *kept) {
    for (const char* framing :
         {"Content-Length", "Transfer-Encoding", "Connection", "Upgrade", "Expect", "Host", "TE",
          "Trailer", "Keep-Alive", "Proxy-Connection"})
      if (http::iequals(header.first, framing)) std::abort();
  }
  return 0;
}

#include "http_util.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace devserver {

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(dumpJson(body), "application/json");
}

void sendError(httplib::Response& res, const ApiError& error) {
  sendJson(res, error.status, {{"error", error.code}, {"message", error.message}});
}

std::string encodePathSegment(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0x0f];
    }
  }
  return out;
}

void sendFile(httplib::Response& res, const std::string& path, const std::string& contentType,
              const std::string& disposition) {
  std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "rb"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
    sendError(res, notFound("the file is gone"));
    return;
  }
  long size = std::ftell(file.get());
  if (size < 0) {
    sendError(res, notFound("the file is gone"));
    return;
  }
  res.set_header("Content-Disposition", disposition);
  res.set_header("X-Content-Type-Options", "nosniff");
  // Read on demand so that a large build never sits in memory whole.
  res.set_content_provider(static_cast<std::size_t>(size), contentType.c_str(),
                           [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             char buf[64 * 1024];
                             if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0)
                               return false;
                             std::size_t n =
                                 std::fread(buf, 1, std::min(length, sizeof buf), file.get());
                             return n > 0 && sink.write(buf, n);
                           });
}

}  // namespace devserver

// Error answers, whatever their body: the service client makes an error of
// any status of 300 or more, and the line shown of a body is one line of
// printable text, cut near its limit.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fields.h"
#include "http/answer_text.h"
#include "service/api_error.h"
#include "service/client.h"

namespace http = tolvane::http;

namespace {

void checkLine(const std::string& line) {
  // The limit, then at most one character cut in two and the ellipsis.
  if (line.size() > http::kErrorTextLimit + 3) std::abort();
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) std::abort();
  }
  if (!line.empty() && (line.front() == ' ' || line.back() == ' ')) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::fields(data, size, 3);
  http::Response answer;
  answer.status = 300 + (f[0].empty() ? 0 : static_cast<unsigned char>(f[0][0])) % 300;
  answer.body = f[2];
  answer.reason = f[1];
  answer.headers = {{"x-amz-error-code", f[1]}};

  checkLine(http::readableBody(answer.body));
  checkLine(http::readableAnswer(answer));
  const tolvane::Error e = tolvane::decodeRespWith(answer, nullptr);
  if (!e.failed() || !tolvane::findApi(e) || e.message().empty()) std::abort();
  return 0;
}

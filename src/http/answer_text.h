#pragma once

// One readable line from the body of an error answer, whatever the server
// sent: storage services answer in XML, proxies with whole HTML pages, some
// with nothing at all.

#include <string>

#include "http/transport.h"

namespace tolvane::http {

// The most characters of a server's text that an error line carries.
inline constexpr size_t kErrorTextLimit = 200;

// The body as one line: "Code: Message" of an XML error, the title of an
// HTML page, otherwise the text itself with line breaks and control
// characters turned into blanks; a byte-order mark dropped, white space cut
// from both ends, cut near kErrorTextLimit characters. A short plain body
// comes back as it is, trimmed.
std::string readableBody(const std::string& body);

// readableBody of the answer; for an empty body, the error code that the
// storage services put in a header (x-ms-error-code, x-amz-error-code), or
// else the words of the status line.
std::string readableAnswer(const Response& answer);

}  // namespace tolvane::http

#include "http/multipart.h"

#include "platform/platform.h"

namespace tolvane::http {
namespace {

// Quotes and backslashes are escaped; line breaks are percent-encoded so that
// a file name can never start a header of its own.
std::string escapeQuoted(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

}  // namespace

MultipartForm::MultipartForm() {
  static const char hex[] = "0123456789abcdef";
  unsigned char raw[30];
  platform::randomBytes(raw, sizeof raw);
  for (unsigned char b : raw) {
    boundary_ += hex[b >> 4];
    boundary_ += hex[b & 15];
  }
}

void MultipartForm::beginPart() {
  if (!body_.empty()) body_ += "\r\n";
  body_ += "--" + boundary_ + "\r\n";
}

void MultipartForm::addField(const std::string& name, const std::string& value) {
  beginPart();
  body_ += "Content-Disposition: form-data; name=\"" + escapeQuoted(name) + "\"\r\n\r\n";
  body_ += value;
}

void MultipartForm::beginFile(const std::string& name, const std::string& filename,
                              const std::string& type) {
  beginPart();
  body_ += "Content-Disposition: form-data; name=\"" + escapeQuoted(name) + "\"; filename=\"" +
           escapeQuoted(filename) + "\"\r\n";
  body_ += "Content-Type: " + type + "\r\n\r\n";
}

std::string MultipartForm::finish() {
  body_ += "\r\n--" + boundary_ + "--\r\n";
  return std::move(body_);
}

}  // namespace tolvane::http

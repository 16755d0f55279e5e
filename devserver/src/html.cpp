#include "html.h"

namespace devserver {

std::string htmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void sendPage(httplib::Response& res, int status, const std::string& title,
              const std::string& body) {
  res.status = status;
  // Pages hold no scripts; the policy keeps it that way even if escaping slips.
  res.set_header("Content-Security-Policy", "default-src 'self'; style-src 'unsafe-inline'");
  res.set_content(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
          htmlEscape(title) +
          " · Tolvane devserver</title><style>body{font-family:sans-serif;max-width:48em;"
          "margin:2em auto;padding:0 1em}code,.code{font-family:monospace;font-size:1.4em}"
          "</style></head><body>\n" +
          body + "\n</body></html>\n",
      "text/html; charset=utf-8");
}

}  // namespace devserver

#include "html.h"

#include <cstdio>

namespace devserver {

namespace {

// One stylesheet for every page: readable on a phone, thumbnails for
// screenshots, buttons big enough for a thumb.
const char kStyle[] =
    "body{font-family:system-ui,sans-serif;line-height:1.45;max-width:52em;margin:0 auto;"
    "padding:0 1em 2em;color:#1d1d22}"
    "nav{display:flex;gap:1.2em;padding:.8em 0;border-bottom:1px solid #ddd;margin-bottom:1em}"
    "nav a{color:#335;text-decoration:none;font-weight:600}"
    "a{color:#2350c8}code,pre,.code{font-family:ui-monospace,monospace}"
    ".code{font-size:1.8em;letter-spacing:.08em;background:#f2f2f6;padding:.2em .5em;"
    "border-radius:6px;display:inline-block}"
    "pre{background:#f5f5f8;padding:.8em;overflow-x:auto;border-radius:6px}"
    ".header-img{width:100%;max-height:16em;object-fit:cover;border-radius:8px}"
    ".cover{float:right;width:min(9em,35%);margin:0 0 1em 1em;border-radius:6px}"
    ".muted{color:#666}.pill{background:#eef;border-radius:1em;padding:.1em .6em;font-size:.85em}"
    ".downloads{border:1px solid #ccd;border-radius:8px;padding:.2em 1em 1em;margin:1em 0;"
    "clear:both}"
    ".channels{display:flex;flex-wrap:wrap;gap:0 1em;clear:both}.channels .downloads{"
    "flex:1 1 20em;min-width:0}.downloads.beta{border-style:dashed}"
    ".downloads td a{overflow-wrap:anywhere}"
    ".downloads table{border-collapse:collapse;width:100%}.downloads td{text-align:left;"
    "padding:.35em .5em;border-bottom:1px solid #eee}.downloads td.size{text-align:right;"
    "white-space:nowrap}"
    ".thumbs{display:flex;flex-wrap:wrap;gap:.6em}"
    ".thumbs img{width:12em;height:7.5em;object-fit:cover;border-radius:6px;border:1px solid #ccc}"
    ".actions{display:flex;gap:1em;flex-wrap:wrap;margin:1.5em 0}"
    "button{font:inherit;font-size:1.15em;padding:.8em 1.6em;min-width:8em;min-height:3em;"
    "border-radius:8px;border:1px solid #888;background:#f4f4f4;cursor:pointer}"
    "button.approve{background:#1f7a3a;border-color:#1f7a3a;color:#fff}"
    "button.deny{background:#fff;border-color:#b3261e;color:#b3261e}"
    "input{font:inherit;font-size:1.15em;padding:.5em;border:1px solid #888;border-radius:6px}"
    ".manual dt{font-weight:600;margin-top:.6em}.manual dd{margin-left:2em}"
    ".manual h1{font-size:1.3em;margin-top:1.6em}.manual a.permalink{color:inherit;"
    "text-decoration:none}.manual table.Nm{margin:.3em 0}.manual table.Nm td{"
    "vertical-align:top;text-align:left;padding:0 .6em 0 0}"
    ".manual table.head,.manual table.foot{display:none}"
    // A flag never breaks at its hyphens, even at a phone's width.
    ".manual .Fl,.manual .Cm{white-space:nowrap}";

}  // namespace

std::string humanSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %cB", value, "KMGTPE"[unit]);
  return buf;
}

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
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
          htmlEscape(title) + " · Tolvane devserver</title><style>" + kStyle +
          "</style></head><body>\n<nav><a href=\"/\">Games</a><a href=\"/creators\">Creators</a>"
          "<a href=\"/docs/cli\">Command line</a></nav>\n" +
          body + "\n</body></html>\n",
      "text/html; charset=utf-8");
}

}  // namespace devserver

#pragma once

#include <string>

#include <httplib.h>

namespace devserver {

// Escapes the five characters that carry meaning in HTML text and attributes.
std::string htmlEscape(const std::string& text);

// A whole page; `title` is escaped here, `body` must already be safe HTML.
void sendPage(httplib::Response& res, int status, const std::string& title,
              const std::string& body);

}  // namespace devserver

#pragma once

#include <cstdint>
#include <string>

#include <httplib.h>

namespace devserver {

// Escapes the five characters that carry meaning in HTML text and attributes.
std::string htmlEscape(const std::string& text);

// A byte count in binary units as the program prints them: "512 B", "1.5 MB".
std::string humanSize(std::uint64_t bytes);

// A whole page; `title` is escaped here, `body` must already be safe HTML.
void sendPage(httplib::Response& res, int status, const std::string& title,
              const std::string& body);

}  // namespace devserver

#pragma once

// Small pieces both transports share.

#include <string>

namespace tolvane::http {

// Header names and schemes compare without regard to letter case.
bool iequals(const std::string& a, const std::string& b);

// "GET" becomes "Get": how transport failures name the method.
std::string methodWord(const std::string& method);

}  // namespace tolvane::http

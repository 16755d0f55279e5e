#include "http/transport.h"

#include <cctype>

#include "http/transport_util.h"

namespace tolvane::http {

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string methodWord(const std::string& method) {
  std::string w;
  for (size_t i = 0; i < method.size(); ++i) {
    w += static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(method[i]))
                                  : std::tolower(static_cast<unsigned char>(method[i])));
  }
  return w;
}

void Request::setHeader(const std::string& name, const std::string& value) {
  for (auto& h : headers) {
    if (iequals(h.first, name)) {
      h = {name, value};
      return;
    }
  }
  headers.emplace_back(name, value);
}

}  // namespace tolvane::http

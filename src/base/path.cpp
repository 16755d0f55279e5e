#include "base/path.h"

namespace tolvane {
namespace {

bool isSeparator(char ch) { return ch == '/' || ch == '\\'; }

bool isLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

}  // namespace

std::string lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  if (path.empty()) return "/";
  const auto sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos) return std::string(path.substr(sep + 1));
  if (path.size() > 2 && path[1] == ':' && isLetter(path[0])) path.remove_prefix(2);
  return std::string(path);
}

}  // namespace tolvane

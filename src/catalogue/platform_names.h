#pragma once

// The platform names the service knows, in one list: guessing, the hints of
// push's errors, --platform's completions and the devserver's check all
// read it. Self-contained, so the devserver can include it on its own.

#include <array>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr std::array<std::string_view, 6> kPlatformNames = {"windows", "macos",   "linux",
                                                                   "web",     "android", "gba"};

// The names joined by `separator`: "windows|macos|linux|web|android|gba".
inline std::string joinedPlatformNames(std::string_view separator) {
  std::string text;
  for (std::string_view name : kPlatformNames) {
    if (!text.empty()) text += separator;
    text += name;
  }
  return text;
}

}  // namespace tolvane

#include "catalogue/platform_guess.h"

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"

namespace tolvane {
namespace {

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

}  // namespace

std::string guessPlatform(const std::string& name) {
  const std::string n = platform::lowerText(name);
  if (n.ends_with(".gba")) return "gba";
  if (n.ends_with(".apk")) return "android";
  if (contains(n, "web") || contains(n, "html5") || contains(n, "wasm")) return "web";
  if (n.ends_with(".app") || n.ends_with(".dmg") || contains(n, "mac") || contains(n, "darwin") ||
      contains(n, "osx"))
    return "macos";
  if (contains(n, "linux") || n.ends_with(".x86_64") || n.ends_with(".appimage")) return "linux";
  if (contains(n, "win") || n.ends_with(".exe")) return "windows";
  return "";
}

std::vector<manifestBuild> detectBuilds() {
  std::vector<manifestBuild> builds;
  for (const char* folder : {"build", "builds", "export", "dist"}) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    if (ec) continue;  // a folder that cannot be listed, even part-way, is passed over
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const std::string platform = guessPlatform(name);
      if (!platform.empty()) builds.push_back({platform, std::string(folder) + "/" + name, "", ""});
    }
  }
  return builds;
}

}  // namespace tolvane

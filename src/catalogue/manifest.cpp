#include "catalogue/manifest.h"

#include "platform/platform.h"

namespace tolvane {

Result<manifest> loadManifest() {
  auto text = platform::readFile(kManifestFile);
  if (!text.ok()) return text.error();
  manifest m;
  if (Error e = json::read(*text, m)) return Error::wrap(std::string(kManifestFile) + ": ", e);
  return m;
}

std::string manifestText(const manifest& m) { return json::indented(json::toValue(m)) + "\n"; }

Error writeManifest(const manifest& m) {
  return platform::writeFile(kManifestFile, manifestText(m), 0644);
}

}  // namespace tolvane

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

void putPageDetails(json::Pairs& body, const manifest& m) {
  if (!m.Tagline.empty()) body.set("tagline", m.Tagline);
  if (!m.Tags.empty()) body.set("tags", json::toValue(m.Tags));
  if (!m.Engine.empty()) body.set("engine", m.Engine);
  if (!m.AITools.empty()) body.set("ai_tools", json::toValue(m.AITools));
  if (!m.DescriptionFile.empty()) {
    if (auto text = platform::readFile(m.DescriptionFile); text.ok())
      body.set("description_md", *text);
  }
}

Error writeManifest(const manifest& m) {
  return platform::writeFile(kManifestFile, manifestText(m), 0644);
}

}  // namespace tolvane

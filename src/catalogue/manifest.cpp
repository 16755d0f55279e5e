#include "catalogue/manifest.h"

#include "catalogue/manifest_check.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tolvane {

Result<std::optional<manifest>> loadManifest() {
  // Nothing there is nothing to lose.
  if (platform::linkStatus(kManifestFile).failed()) return std::optional<manifest>();
  // A FIFO or a device in its place is refused rather than waited on or
  // read without end.
  auto text = platform::readRegularFile(kManifestFile, 4 << 20);
  if (text.failed()) return text.error();
  manifest m;
  if (Error e = json::read(*text, m); e.failed()) {
    const std::string problem = manifestProblem(*text);
    if (!problem.empty()) return Error::make(std::string(kManifestFile) + ": " + problem);
    return Error::wrap(std::string(kManifestFile) + ": ", e);
  }
  return std::optional<manifest>(std::move(m));
}

Result<std::optional<manifest>> loadManifestIf(bool needed, const Output& out) {
  auto loaded = loadManifest();
  if (!loaded.failed() || needed) return loaded;
  out.notice("warning: " + loaded.error().message() + "; going on without it");
  return std::optional<manifest>();
}

std::string manifestText(const manifest& m) { return json::indented(json::toValue(m)) + "\n"; }

void putPageDetails(json::Pairs& body, const manifest& m) {
  if (!m.Tagline.empty()) body.set("tagline", m.Tagline);
  if (!m.Tags.empty()) body.set("tags", json::toValue(m.Tags));
  if (!m.Engine.empty()) body.set("engine", m.Engine);
  if (!m.AITools.empty()) body.set("ai_tools", json::toValue(m.AITools));
  if (!m.DescriptionFile.empty()) {
    if (auto text = platform::readFile(m.DescriptionFile); !text.failed())
      body.set("description_md", *text);
  }
}

Error writeManifest(const manifest& m) {
  return platform::writeFile(kManifestFile, manifestText(m), 0644);
}

}  // namespace tolvane

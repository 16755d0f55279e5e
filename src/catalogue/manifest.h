#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/output.h"
#include "json/record.h"

namespace tolvane {

inline constexpr const char* kManifestFile = "tolvane.json";

struct manifestBuild {
  std::string Platform;
  std::string Path;
  std::string Arch;
  std::string Exec;
};

// The project manifest, "tolvane.json" in the current folder.
struct manifest {
  std::string Game;
  std::string Title;
  std::string Tagline;
  std::string DescriptionFile;
  std::vector<std::string> Tags;
  std::string Engine;
  std::vector<std::string> AITools;
  std::vector<manifestBuild> Builds;
  // Patterns of entries that push leaves out of packed folders.
  std::vector<std::string> Ignore;
};

template <>
struct json::Record<manifestBuild> {
  static const Fields<manifestBuild>& fields() {
    static const Fields<manifestBuild> f = {
        field("platform", &manifestBuild::Platform),
        field("path", &manifestBuild::Path),
        field("arch", &manifestBuild::Arch, Empty::Omit),
        field("exec", &manifestBuild::Exec, Empty::Omit),
    };
    return f;
  }
};

template <>
struct json::Record<manifest> {
  static const Fields<manifest>& fields() {
    static const Fields<manifest> f = {
        field("game", &manifest::Game),
        field("title", &manifest::Title, Empty::Omit),
        field("tagline", &manifest::Tagline, Empty::Omit),
        field("description_file", &manifest::DescriptionFile, Empty::Omit),
        field("tags", &manifest::Tags, Empty::Omit),
        field("engine", &manifest::Engine, Empty::Omit),
        field("ai_tools", &manifest::AITools, Empty::Omit),
        field("builds", &manifest::Builds, Empty::AsNull),
        field("ignore", &manifest::Ignore, Empty::Omit),
    };
    return f;
  }
};

// Reads the manifest of the current folder: nullopt when there is none. A
// file that exists but cannot be read or decoded is an error naming it and,
// for a broken one, where and why ("tolvane.json: line 3, column 1:
// trailing comma"), never a half-filled record: hand-edited files are
// reported, not silently passed over and later replaced.
Result<std::optional<manifest>> loadManifest();

// For a command whose flags may leave the manifest with nothing to give: a
// manifest that cannot be loaded is the error when `needed`, else a warning
// naming the file, and the command goes on without it.
Result<std::optional<manifest>> loadManifestIf(bool needed, const Output& out);

// The file's bytes: indented JSON and one final line feed.
std::string manifestText(const manifest& m);

// Puts the manifest's page details that are not empty into a request body:
// tagline, tags, engine, AI tools, and the description file's content when
// it can be read (an unreadable one is left out).
void putPageDetails(json::Pairs& body, const manifest& m);

// Writes the manifest; a new file gets 0644, an existing one keeps its mode.
Error writeManifest(const manifest& m);

}  // namespace tolvane

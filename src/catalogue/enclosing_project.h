#pragma once

// Finds the project a folder belongs to: init run in a project's
// sub-folder (its build folder, say) would otherwise make a second game.

#include <optional>
#include <string>

namespace tolvane {

// The nearest tolvane.json in a folder above `folder`, up to the file
// system's root or `home` (included) when `folder` is below it; nullopt when
// there is none.
std::optional<std::string> enclosingManifest(const std::string& folder, const std::string& home);

}  // namespace tolvane

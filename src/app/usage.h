#pragma once

#include <string>

namespace tolvane {

// The usage text, every line ending in a line feed.
std::string usageText();

// "tolvane 0.1.0 (linux/amd64)"
std::string versionLine();

}  // namespace tolvane

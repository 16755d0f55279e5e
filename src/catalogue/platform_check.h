#pragma once

// Whether a platform name is one the service knows, checked before a build
// is packed: the service refuses any other only after the upload.

#include <string>

namespace tolvane {

// "" for a known name; otherwise why not, with the name most likely meant
// when one is near ("win" gives: unknown platform "win" (did you mean
// windows?); the platforms are windows, macos, linux, web, android, gba).
std::string platformProblem(const std::string& name);

}  // namespace tolvane

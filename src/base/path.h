#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The last element of a path, the one way every command names a file or
// folder from what the user typed. Both "/" and "\" separate elements on
// every system, since a manifest written on one system is used on another.
//   - separators at the end are cut: "build/linux/" gives "linux";
//   - a path made only of separators is the root, "/";
//   - an empty path is the current folder, ".";
//   - a drive name ("C:") in front of a first element is dropped, unless
//     nothing follows it: "C:game.exe" gives "game.exe", "C:\" gives "C:".
std::string lastElement(std::string_view path);

}  // namespace tolvane

#pragma once

// Flags a command does not know: found, and matched to the known flag the
// user most likely meant.

#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"

namespace tolvane {

// Flags every command takes.
extern const std::vector<std::string_view> globalFlags;

// The flags given that are neither in `known` nor global, by name.
std::vector<std::string> unknownFlags(const args& a, const std::vector<std::string_view>& known);

// The known (or global) flag closest to `name` when one is near enough to
// be a slip of the keyboard, else "".
std::string closestFlag(std::string_view name, const std::vector<std::string_view>& known);

// " (did you mean --draft?)" for "draf", or "" when nothing is near.
std::string didYouMean(std::string_view name, const std::vector<std::string_view>& known);

}  // namespace tolvane

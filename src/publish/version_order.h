#pragma once

// The order of two release versions, for a warning before a push that
// would put an older version on top.

#include <optional>
#include <string_view>

namespace tolvane {

// Negative, zero or positive as `a` comes before, with or after `b`, or
// nullopt when either is not a version of dot-separated numbers (an
// optional leading "v", a "-pre-release" part, a "+build" part ignored).
// Missing numbers count as 0 (1.2 is 1.2.0); a pre-release comes before
// its release; two pre-releases of the same numbers are not ordered.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

}  // namespace tolvane

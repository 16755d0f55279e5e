#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane {

// Edits between two names, a swap of two neighbours counting as one: how
// far a typed word is from the one meant.
size_t editDistance(std::string_view a, std::string_view b);

}  // namespace tolvane

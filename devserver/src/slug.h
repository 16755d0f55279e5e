#pragma once

#include <string>

namespace devserver {

inline constexpr std::size_t kMaxSlugLength = 64;

// The slug a title gives: ASCII letters lower-cased, digits kept, every other
// character (each code point once) becomes "-", and the "-" at both ends are
// cut. Runs of "-" inside stay, as clients derive slugs the same way offline.
std::string slugFromTitle(const std::string& title);

// Whether a slug given by a client is one this service hands out: 1 to 64
// characters of a-z, 0-9 and "-", not starting or ending with "-".
bool isValidSlug(const std::string& slug);

// The name a player's download is saved under: the stored archive's name
// ("windows.zip") after the game's slug ("star-path-windows.zip"), unless it
// already starts with the slug. The stored file keeps its own name.
std::string downloadName(const std::string& slug, const std::string& filename);

}  // namespace devserver
